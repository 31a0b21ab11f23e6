<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>ResourceTexts</name>
    <message>
        <source>Do you really want to close</source>
        <comment>64807</comment>
        <translation>Do you really wish to close</translation>
    </message>
</context>
</TS>
