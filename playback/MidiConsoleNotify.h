#pragma once
// How the playback layer tells the consoles what changed: the playback console (update codes 0-19, its
// position read-out, a document going away) and the main frame's mini console (the transport state). The
// consoles are windows; they install themselves here while they exist.
#include <cstdint>
#include <functional>

class IScoreDocument;

// Update codes the playback layer sends.
namespace consolecode {
constexpr int32_t kAllRows = 0;
constexpr int32_t kTransport = 13;
constexpr int32_t kTempo = 14;
constexpr int32_t kVolume = 15;
constexpr int32_t kPan = 16;
constexpr int32_t kTransposition = 17;
constexpr int32_t kProgram = 18;
constexpr int32_t kLastCode = 19;
} // namespace consolecode

class IMidiConsoleSink {
public:
    virtual ~IMidiConsoleSink() = default;
    virtual int UpdateFromNotification(IScoreDocument* document, int32_t code, const void* object) = 0;
    // The play position moved (every play-time tick).
    virtual void UpdatePosition(IScoreDocument* document) = 0;
    // The document is closing: a console that shows it lets go.
    virtual void DocumentClosing(IScoreDocument* document) = 0;
    // The console shows this document's music.
    virtual bool ShowsDocument(const IScoreDocument* document) const = 0;
};

void SetMidiConsoleSink(IMidiConsoleSink* sink);
IMidiConsoleSink* GetMidiConsoleSink();
// The mini console hears every code too (it acts on 13).
void SetMiniConsoleListener(std::function<void(IScoreDocument*, int32_t)> listener);

// The document's console command: the console window installs what it does.
void SetMidiConsoleToggle(std::function<void(IScoreDocument*)> toggle);
void ToggleMidiConsole(IScoreDocument* document);

// 0 when no console exists.
int NotifyMidiConsole(IScoreDocument* document, int32_t code, const void* object);
void NotifyMidiConsolePosition(IScoreDocument* document);
void NotifyMidiConsoleClosing(IScoreDocument* document);
// The console exists and shows this document (the check mark of its command).
bool IsMidiConsoleShowing(const IScoreDocument* document);
