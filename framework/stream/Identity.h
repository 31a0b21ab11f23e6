#pragma once

#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/PersistIt.h"
#include "framework/utility/Canvas.h"
#include "framework/utility/SharedEnums.h"

#include <cstdint>
#include <string>
#include <string_view>

// Removes every leading and trailing character of code 32 or less.
std::string TrimControls(const std::string &text);
// The same part of text, without a copy.
std::string_view TrimmedControls(std::string_view text);

// Which measured parameter, at which place. Record type -24.
class TUniqueParameterInformation : public TPersistent, public IPersistIT
{
public:
    // Caption key: follows the name each time the name is set.
    const std::string &Key() const { return key_; }
    const std::string &MeasurementPlace() const { return measurementPlace_; }
    const std::string &ParameterID() const { return parameterID_; }
    const std::string &ParameterName() const { return parameterName_; }
    const std::string &ParamExtraName() const { return paramExtraName_; }
    void SetKey(const std::string &value);
    void SetMeasurementPlace(const std::string &value);
    void SetParameterID(const std::string &value);
    void SetParameterName(const std::string &value);
    void SetParamExtraName(const std::string &value);

    // Equal ids (this one not empty) or equal names, and equal place and
    // extra name. The key takes no part.
    bool Equals(const TUniqueParameterInformation &other) const;

    void AssignTo(TPersistent &dest) const override;

    void AddChild(std::unique_ptr<TObject> child) override;
    void EndRead() override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    void Save(TLumiWriter &writer) const override;

private:
    std::string key_;
    std::string measurementPlace_;
    std::string parameterID_;
    std::string parameterName_;
    std::string paramExtraName_;
};

// Which patient. Record type -23.
class TUniquePatientInformation : public TPersistent, public IPersistIT
{
public:
    // The byte as stored (a Boolean).
    uint8_t Registered = 0;
    int32_t RegisteredNumber = 0;
    std::string PatientText;

    bool Equals(const TUniquePatientInformation &other) const;

    void AssignTo(TPersistent &dest) const override;

    void AddChild(std::unique_ptr<TObject> child) override;
    void EndRead() override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    void Save(TLumiWriter &writer) const override;
};

// Base of everything drawn in a plot: a colour and a rectangle.
class TGlyph : public TPersistIt
{
public:
    int32_t Height = 0;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;

    void AssignTo(TPersistent &dest) const override;
    // Tags 16, 86 and 109 are the colour.
    void ReadTag(int32_t tag, TLumiReader &reader) override;

    virtual void SetColor(TColor value);
    virtual TColor GetColor() const;
    // What lies at a canvas point; nothing here. Flag is left to descendants.
    virtual TObject *HitTest(TPoint point, bool &flag);
    virtual void Paint();
    virtual void GlyphHook(TObject *argument);

    void GetBounds(TRect &rect) const;
    void SetBounds(const TRect &rect);

private:
    TColor color_ = 0;
};

// Registers the two identity prototypes, patient first.
void InitializeKVLClass(TPrototypeRegistry &registry);
