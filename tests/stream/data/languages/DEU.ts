<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ResourceTexts</name>
    <message>
        <source>Do you really want to close</source>
        <comment>64807</comment>
        <translation>Wollen Sie wirklich schließen</translation>
    </message>
</context>
</TS>
