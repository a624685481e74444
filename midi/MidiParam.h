#pragma once
// The value of one cell of the MIDI event grid: made by the event (CreateParam), loaded from it, formatted
// and parsed, edited in place and applied back through the event (ApplyParam) as one undo step. A
// parameter refers to its event without owning it and must not outlive it.
//
// The in-place editor itself is the views' business; a parameter says which kind of editor it wants and,
// for a list, its items, the item to select and how a chosen item is read back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMidiTrackEvent;
class COperationRecorder;

class CMidiParam {
public:
    enum class Editor { None, Text, List, ColorList };

    CMidiParam(CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : index(index), caption(std::move(caption)), event(event) {}
    virtual ~CMidiParam() = default;
    CMidiParam(const CMidiParam&) = delete;
    CMidiParam& operator=(const CMidiParam&) = delete;

    int32_t GetIndex() const { return index; }
    const std::string& GetCaption() const { return caption; }
    CMidiTrackEvent* GetEvent() const { return event; }
    // The time kind (0 played, 1 notated) whose values the parameter shows and edits.
    int32_t GetKind() const { return kind; }
    void SetKind(int32_t value) { kind = value; }

    // The characters a user may type; empty lets every character through.
    virtual std::string GetAllowedChars() const { return {}; }
    virtual std::string GetText() const { return {}; }
    virtual bool IsValidText(const std::string& /*text*/) const { return false; }
    // False (value unchanged) when the text cannot be read.
    virtual bool SetText(const std::string& /*text*/) { return false; }
    virtual bool IsModified() const { return true; }
    // Takes the value from the event again (an edit is dropped).
    virtual void Reload();
    // Applies a changed value through the event's ApplyParam (one undo step) and reloads; false without an
    // event, when nothing changed, or when the event refused.
    bool Apply(COperationRecorder& recorder);

    virtual Editor GetEditor() const { return Editor::None; }
    virtual std::vector<std::string> GetListItems() const { return {}; }
    // Colours (0x00BBGGRR) of a colour list's items.
    virtual std::vector<uint32_t> GetListColors() const { return {}; }
    virtual int32_t GetListSelection() const { return -1; }
    // The editor read back: a chosen list item, or the text of a text editor. False when the parameter
    // cannot take that kind of editor or the text is refused.
    virtual bool ReadListIndex(int32_t /*item*/) { return true; }
    virtual bool ReadEditText(const std::string& /*text*/) { return true; }

protected:
    int32_t index;
    std::string caption;
    CMidiTrackEvent* event;
    int32_t kind = 1;
};

class CMidiNumericParam : public CMidiParam {
public:
    CMidiNumericParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {},
                      int32_t radix = 10)
        : CMidiParam(event, index, std::move(caption)), value(value), loaded(value), radix(radix) {}

    std::string GetAllowedChars() const override;
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    bool IsModified() const override { return value != loaded; }
    void Reload() override;
    Editor GetEditor() const override { return Editor::Text; }
    bool ReadListIndex(int32_t item) override;
    bool ReadEditText(const std::string& text) override { return SetText(text); }

    int32_t GetValue() const { return value; }
    int32_t GetLoaded() const { return loaded; }
    virtual bool IsInRange(int32_t /*candidate*/) const { return true; }
    virtual void SetValue(int32_t newValue) { value = newValue; }

protected:
    // Reads a number in `radix` from the start of the text (blanks and a sign allowed); false only for a
    // zero followed by an unread character that is not white space.
    bool ParseNumber(const std::string& text, int32_t& number) const;
    // The value and the loaded value both.
    void Load(int32_t newValue) { value = loaded = newValue; }

    int32_t value;
    int32_t loaded;
    int32_t radix;
};

class CMidiNumericBoundParam : public CMidiNumericParam {
public:
    CMidiNumericBoundParam(int32_t value, int32_t min, int32_t max, CMidiTrackEvent* event, int32_t index,
                           std::string caption = {}, int32_t radix = 10, uint32_t displaySetting = 0);

    std::string GetText() const override;
    bool SetText(const std::string& text) override;
    bool IsInRange(int32_t candidate) const override { return candidate >= min && candidate <= max; }
    void SetValue(int32_t newValue) override;
    // A list's items run from the minimum up.
    bool ReadListIndex(int32_t item) override;
    int32_t GetMin() const { return min; }
    int32_t GetMax() const { return max; }

protected:
    // The display setting reads 0: the value is shown and typed as a percentage of the range.
    bool ShowsPercent() const;
    int32_t min;
    int32_t max;
    uint32_t displaySetting;
};

// A channel (0..15), or a voice (0..3) when the event's track is linked to a staff.
class CMidiChannelParam : public CMidiNumericBoundParam {
public:
    CMidiChannelParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {});
    void Reload() override;
    Editor GetEditor() const override { return Editor::ColorList; }
    std::vector<std::string> GetListItems() const override;
    std::vector<uint32_t> GetListColors() const override;
    int32_t GetListSelection() const override { return value; }
    bool IsVoiceMode() const { return voiceMode; }

private:
    bool voiceMode;
};

class CMidiInstrumentParam : public CMidiNumericBoundParam {
public:
    CMidiInstrumentParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : CMidiNumericBoundParam(value, 0, 127, event, index, std::move(caption)) {}
    void Reload() override;
    Editor GetEditor() const override { return Editor::List; }
    std::vector<std::string> GetListItems() const override;
    int32_t GetListSelection() const override { return value - min; }
};

class CMidiPitchParam : public CMidiNumericBoundParam {
public:
    CMidiPitchParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : CMidiNumericBoundParam(value, 0, 127, event, index, std::move(caption)) {}
    void Reload() override;
    Editor GetEditor() const override { return Editor::List; }
    // The pitch names from 127 down to 0.
    std::vector<std::string> GetListItems() const override;
    int32_t GetListSelection() const override { return 127 - value; }
    bool ReadListIndex(int32_t item) override;
    bool ReadEditText(const std::string&) override { return false; }
};

class CMidiTonalityParam : public CMidiNumericBoundParam {
public:
    CMidiTonalityParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : CMidiNumericBoundParam(value, 0, 1, event, index, std::move(caption)) {}
    std::string GetText() const override { return value != 0 ? "minor" : "major"; }
    void Reload() override;
    Editor GetEditor() const override { return Editor::List; }
    std::vector<std::string> GetListItems() const override { return {"major", "minor"}; }
    int32_t GetListSelection() const override { return value; }
};

class CMidiKeySignatureParam : public CMidiNumericBoundParam {
public:
    CMidiKeySignatureParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : CMidiNumericBoundParam(value, -7, 7, event, index, std::move(caption)) {}
    std::string GetText() const override { return KeyText(value); }
    void Reload() override;
    Editor GetEditor() const override { return Editor::List; }
    std::vector<std::string> GetListItems() const override;
    int32_t GetListSelection() const override { return value + 7; }
    // "2 b", "C", "3 #".
    static std::string KeyText(int32_t count);
};

class CMidiMetrumNumerator : public CMidiNumericBoundParam {
public:
    CMidiMetrumNumerator(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : CMidiNumericBoundParam(value, 1, 32, event, index, std::move(caption)) {}
    void Reload() override;
    Editor GetEditor() const override { return Editor::List; }
    std::vector<std::string> GetListItems() const override;
    int32_t GetListSelection() const override { return value - min; }
};

class CMidiMetrumDenominator : public CMidiNumericBoundParam {
public:
    CMidiMetrumDenominator(int32_t value, CMidiTrackEvent* event, int32_t index, std::string caption = {})
        : CMidiNumericBoundParam(value, 1, 64, event, index, std::move(caption)) {}
    void Reload() override;
    Editor GetEditor() const override { return Editor::List; }
    // 1, 2, 4 ... 64.
    std::vector<std::string> GetListItems() const override;
    int32_t GetListSelection() const override;
    bool ReadListIndex(int32_t item) override;
};

// An absolute time of the parameter's kind, shown as ticks or measure:beat:tick (program setting 1282).
class CMidiTimeParam : public CMidiNumericParam {
public:
    CMidiTimeParam(CMidiTrackEvent* event, int32_t index, std::string caption = {});
    std::string GetAllowedChars() const override;
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    void Reload() override;
    void SetValue(int32_t newValue) override { value = newValue < 0 ? 0 : newValue; }

protected:
    static bool ShowsTicks();
    // "%d:%d:%d" with the missing parts given; false when no part could be read.
    static bool ReadTriple(const std::string& text, int32_t& a, int32_t& b, int32_t& c);
};

// A note's whole tie-chain length, shown as ticks or measures:beats:ticks from the note's column.
class CMidiDurationParam : public CMidiTimeParam {
public:
    CMidiDurationParam(CMidiTrackEvent* event, int32_t index, std::string caption = {});
    std::string GetText() const override;
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    void Reload() override;
};

class CMidiStringParam : public CMidiParam {
public:
    CMidiStringParam(std::string text, CMidiTrackEvent* event, int32_t index, std::string caption = {},
                     int32_t maxLength = -1)
        : CMidiParam(event, index, std::move(caption)), value(text), loaded(std::move(text)),
          maxLength(maxLength) {}
    std::string GetText() const override { return value; }
    bool IsValidText(const std::string&) const override { return true; }
    bool SetText(const std::string& text) override;
    bool IsModified() const override { return value != loaded; }
    void Reload() override;
    Editor GetEditor() const override { return Editor::Text; }
    bool ReadListIndex(int32_t) override { return false; }
    bool ReadEditText(const std::string& text) override { return SetText(text); }

private:
    std::string value;
    std::string loaded;
    int32_t maxLength;
};

// Bytes shown as upper-case hexadecimal pairs, each followed by a blank.
class CMidiHexDataParam : public CMidiParam {
public:
    CMidiHexDataParam(std::vector<uint8_t> data, CMidiTrackEvent* event, int32_t index,
                      std::string caption = {})
        : CMidiParam(event, index, std::move(caption)), bytes(data), loadedBytes(std::move(data)) {}
    std::string GetAllowedChars() const override { return "0123456789ABCDEF "; }
    std::string GetText() const override;
    // Only allowed characters, and no token longer than two digits.
    bool IsValidText(const std::string& text) const override;
    bool SetText(const std::string& text) override;
    bool IsModified() const override { return bytes != loadedBytes; }
    void Reload() override;
    bool ReadListIndex(int32_t) override { return false; }
    bool ReadEditText(const std::string& text) override { return SetText(text); }
    const std::vector<uint8_t>& GetBytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> loadedBytes;
};
