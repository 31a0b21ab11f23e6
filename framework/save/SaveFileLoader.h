#pragma once

#include "framework/utility/Persistent.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLumiReader;
class TMemoryStream;

// A rich text of a save file (string record 70), or one read from a file.
class TRichTextObject : public TPersistent
{
public:
    TRichTextObject();
    ~TRichTextObject() override;
    TRichTextObject(const TRichTextObject &) = delete;
    TRichTextObject &operator=(const TRichTextObject &) = delete;

    const QString &FileName() const { return fileName_; }
    // A name that is not empty appends that file's bytes to the content
    // when the file exists.
    void SetFileName(const QString &fileName);
    TMemoryStream &Content() const { return *content_; }

    // Dest takes the file name (loading it as above), then the whole
    // content is appended to Dest's, whose position goes to 0.
    void AssignTo(TPersistent &dest) const override;

private:
    QString fileName_;
    std::unique_ptr<TMemoryStream> content_;
};

// The settings of a plot template.
class TPlotSettings : public TObject
{
public:
    int32_t Integer158 = 1;
    int32_t Integer157 = 1;
    std::string Text129;
    int32_t Integers[4] = {0, 0, 0, 0}; // 133, 130, 131, 132
    uint8_t ByteValues[3] = {0, 0, 0};  // 80, 136, 135
    bool Flag = false;                  // 139

    void ReadTag(int32_t tag, TLumiReader &reader);
};

// A plot template (record 8 or 1001).
class TPlotTemplate : public TObject
{
public:
    TPlotTemplate();
    ~TPlotTemplate() override;

    TPlotSettings &Settings() const { return *settings_; }
    // Nothing in this system fills them; the first owns its items.
    std::vector<std::unique_ptr<TObject>> List1;
    std::vector<TObject *> List2;
    std::vector<TObject *> List3;

private:
    std::unique_ptr<TPlotSettings> settings_;
};

// Video information of a save file (record 232).
class TVideoInfo : public TObject
{
public:
    std::string VideoFileName; // 231
    std::string Text203;
    std::string Text204;
};
