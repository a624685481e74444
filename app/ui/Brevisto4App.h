#pragma once
// The application object: start-up in its fixed order, the document templates, the program's
// preferences and settings, and the small state shared by otherwise unrelated parts.
#include "app/ui/Splash.h"
#include "editing/MeasureClipboard.h"
#include "midi/MidiClipboard.h"
#include "platform/ui/WinApp.h"
#include "services/PropertyStore.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QEvent;
class QPrinter;
class QObject;

namespace platform {
class DocTemplate;
class View;
} // namespace platform

namespace app {

class CMainFrame;

class CBrevisto4App : public platform::WinApp, public IPropertiesOwner {
public:
    // Template masks: bit 0 ZAZ, bit 1 MIDI, bit 2 images (the registration order).
    enum TemplateMask : int { TEMPLATE_ZAZ = 1, TEMPLATE_MIDI = 2, TEMPLATE_IMAGE = 4 };

    CBrevisto4App();
    ~CBrevisto4App() override;
    static CBrevisto4App* Get();
    // The score documents' template.
    platform::DocTemplate* GetZazTemplate() const { return zazTemplate_; }

    // The arguments after the program name.
    void SetCommandLine(std::vector<std::string> args);
    // All arguments joined by blanks: what a second start hands over.
    std::string CommandLineText() const;

    bool InitInstance() override;
    int ExitInstance() override;
    // The program's pre-translation of every event: true when consumed.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);
    // Reports an exception that escaped event handling (message 1176).
    void ReportCriticalError();
    // Closing the main window (Exit) and the end of the desktop session ask for every modified document.
    void GuardShutDown(CMainFrame* frame);
    // The frame's menu bar follows the kind of the active window's document.
    void FollowDocumentMenus(CMainFrame* frame);
    // The desktop session is ending. With leave to ask, every modified document asks as on Exit, and
    // false (a Cancel) asks the session to stay; without it, each modified score is written to its recover
    // file, which the next start offers back.
    bool CommitSessionData(bool interactionAllowed);

    platform::Document* OpenDocumentFile(const std::string& path) override;
    // "&Recognize...": a new score document made by recognition (from fileToRecognise when it is set).
    void StartRecognition();
    // A file handed over by a later start. Hand-overs are queued and opened one at a time, in order: one
    // that arrives while an open shows a message box (which runs its own event loop) waits for it instead
    // of opening inside it, so a burst of starts cannot recurse.
    void OpenHandedOverFile(const std::string& path);
    platform::DocTemplate* FindTemplateForFile(const std::string& path) const;
    void OnFileOpen() override;

    bool CheckMusicFont();
    platform::View* GetActiveView() const;
    int GetActiveViewKind(int mask) const;
    platform::DocTemplate* GetTemplate(int mask) const;
    int CountDocuments(int mask) const;
    void UpdateAllDocumentViews(intptr_t hint, void* hintObject);
    CMainFrame* MainFrame() const;
    // "Choose an action", modal.
    void ShowTaskWindow();

    // The file a scan saved its pages to, read by the recognition entry.
    std::string fileToRecognise;
    uint32_t StartTick() const { return startTick_; }

    // The three document templates in their order, and the ZAZ file type for the desktop.
    void RegisterTemplates();
    // What the score documents ask of the application and its main frame.
    void InstallScoreDocumentHooks();
    // Opens every file the command line names (and prints them when asked); false ends start-up.
    bool ProcessCommandLine();
    // Command-line printing writes this PDF file instead of going to the default printer (a headless run);
    // empty: the printer.
    void SetPrintOutputFile(std::string path) { printOutputFile_ = std::move(path); }

private:
    void AfterStartCounter();
    // What start-up leaves until the main window is on the screen.
    void AfterFirstPaint();
    void PrepareCommandLinePrinter(QPrinter& printer) const;

    CSplash splash_;
    // The copied measures, shared by every score document.
    std::unique_ptr<CMeasureClipboard> measureClipboard_;
    std::unique_ptr<CMidiClipboard> midiClipboard_;
    uint32_t startTick_ = 0;
    platform::DocTemplate* zazTemplate_ = nullptr;
    platform::DocTemplate* midiTemplate_ = nullptr;
    platform::DocTemplate* imageTemplate_ = nullptr;
    std::vector<std::string> args_;
    std::deque<std::string> handOvers_;
    bool openingHandOvers_ = false;
    std::string printOutputFile_;
};

// True for a regular font file of a reasonable size that the font engine accepts.
bool IsUsableFontFile(const std::string& path);

// Forwards to the main frame's document-kind switch (1 score, 2 MIDI, 4 image); nothing without one.
void SetMainFrameDocKind(int kind);
// Forwards to the main frame's layout switch (the score view's print preview); nothing without one.
void SetMainFrameLayoutKind(int kind, bool forced);

} // namespace app
