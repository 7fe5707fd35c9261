#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qn {

// The files of one crash report in the crash folder: "lastCrash.info" (the crash attributes as
// JSON), "lastCrash.mem.txt" (memory figures), "lastCrash.log" (a copy of the crashed run's log)
// and "lastCrash.zip", their attachment. A crash writes the first two and a marker; the next start
// adds the log copy, reads the set back as outside input and, with the user's consent, sends it.
//
// The crash function runs in a signal handler of the crashing process: everything it writes is
// prepared ahead (the JSON whenever the attributes change, the paths at construction), and it
// only opens, writes and renames files and reads /proc/meminfo.
class CrashReportBinding
{
public:
    // The report's files as the next start found them: plain names and bytes.
    using Files = std::map<juce::String, juce::MemoryBlock>;

    static constexpr int64_t maxFileBytes = 16 * 1024 * 1024;

    CrashReportBinding(const juce::File& folder, std::weak_ptr<juce::DynamicObject> attributes);
    ~CrashReportBinding();

    CrashReportBinding(const CrashReportBinding&) = delete;
    CrashReportBinding& operator=(const CrashReportBinding&) = delete;

    // $XDG_DATA_HOME (else ~/.local/share) followed by the application's id.
    static juce::File defaultFolder();

    const juce::File& getFolder() const { return folder; }
    std::shared_ptr<juce::DynamicObject> getAttributes() const { return attributes.lock(); }
    juce::File getInfoFile() const { return folder.getChildFile("lastCrash.info"); }
    juce::File getLogFile() const { return folder.getChildFile("lastCrash.log"); }
    juce::File getMemFile() const { return folder.getChildFile("lastCrash.mem.txt"); }
    juce::File getZipFile() const { return folder.getChildFile("lastCrash.zip"); }
    juce::File getMarkerFile() const { return folder.getChildFile("crash.pending"); }

    // Renders the attributes as JSON for a later crash; none when they are gone or empty.
    void attributesChanged();
    // Whether this run writes a log file, whose copy the next start then takes.
    void setFileLogging(bool on);

    // The crash function; async-signal-safe.
    void crash() const noexcept;

    // At the next start, before the new logger opens the log file: when a crash left its marker
    // and the crashed run wrote a log, its bytes become "lastCrash.log". The marker goes.
    void collectAfterCrash(const juce::File& previousLog);

    // Reads the report back: each file opened without following links and read up to
    // maxFileBytes. A link, an oversized or a damaged file deletes the whole set with a WARNING.
    // Empty when no report waits.
    std::optional<Files> readReport();
    // The attachment: the report's files (never an old zip) zipped as "lastCrash.zip", which is
    // written anew, readable by the user alone as the log it holds; its bytes, or none when it
    // could not be written.
    std::optional<juce::MemoryBlock> attachment(const Files& files);
    // After the report was sent or declined: its files go.
    void finishedSending();

    // Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, to run on an alternate
    // stack: the calling thread's, and every thread's the program starts afterwards (through the
    // thread start hooks of the engine and of JUCE). They call the binding's crash function and
    // then die by the signal's default action. The binding must outlive the installation
    // (uninstall, or its destructor).
    void installHandlers();
    static void uninstallHandlers();

private:
    struct Prepared;

    juce::File folder;
    std::weak_ptr<juce::DynamicObject> attributes;
    std::unique_ptr<Prepared> prepared;
};

// The details window of a waiting report: what happened (the user's text), which files go, and
// "Send" and "Don't Send". Without onSend (no report address) it offers "Show Files" and "Don't
// Send" instead, and no comments box: nothing could take them.
class CrashDetailsWindow : public juce::DocumentWindow
{
public:
    CrashDetailsWindow(const juce::StringArray& fileNames, std::function<void(const juce::String& comments)> onSend,
                       std::function<void()> onDontSend, std::function<void()> onShowFiles = {});
    ~CrashDetailsWindow() override;

    void closeButtonPressed() override;

    // Shown only where the report can be sent; "Show Files" only where it cannot.
    juce::Button& getSendButton();
    juce::Button& getShowFilesButton();
    juce::Button& getDontSendButton();
    juce::TextEditor& getCommentsEditor();

private:
    class Content;
    std::function<void()> onDontSend;
};

// The handle on the process's crash reporting; every handle shares the state the first one made,
// which installs the crash handlers and, once start-up has finished, shows a waiting report's
// details window in front.
class CrashReporting
{
public:
    CrashReporting(const juce::String& shortName, const juce::String& version,
                   std::weak_ptr<juce::DynamicObject> attributes);
    ~CrashReporting();

    // Where reports are posted (a setting of the settings document); an empty address, or one the
    // transfer layer refuses, sends nothing and the details window offers no "Send".
    static void setReportAddress(const std::string& address);
    static std::string getReportAddress();

    // Forwarded to the binding: see CrashReportBinding.
    void attributesChanged();
    void setFileLogging(bool on);
    void collectAfterCrash(const juce::File& previousLog);

    // The attributes of the shared state (null once they are gone).
    std::shared_ptr<juce::DynamicObject> getAttributes() const;
    // The details window of a waiting report once it shows, else null.
    CrashDetailsWindow* getDetailsWindow() const;

    struct Pimpl;
    Pimpl& getPimpl() const { return *pimpl; }

private:
    std::shared_ptr<Pimpl> pimpl;
};

// One report's way out: the details window, then one POST of the comments and the attachment
// ("additionalFiles.zip", "application/zip") with a 30 s bound, on a thread of its own. A failed
// post keeps the files for the next start and logs one WARNING; "Don't Send" deletes them. With
// no usable address the window's "Show Files" opens the crash folder through the launcher.
class CrashReportSender
{
public:
    CrashReportSender(CrashReportBinding& binding, std::string address);
    ~CrashReportSender();

    // Reads the report back; false (and no window) when none waits.
    bool showDetails();
    CrashDetailsWindow* getWindow() const { return window.get(); }
    // Called on the message thread when a send ended (true: posted) or the user declined (false).
    std::function<void(bool sent)> onFinished;

private:
    void send(const juce::String& comments);
    void showFiles();
    void decline();

    CrashReportBinding& binding;
    std::string address;
    std::optional<CrashReportBinding::Files> files;
    std::unique_ptr<CrashDetailsWindow> window;
    std::thread thread;
    // Cleared by the destructor: the send's ending, queued to the message thread, then does nothing.
    std::shared_ptr<bool> alive;
};

} // namespace qn
