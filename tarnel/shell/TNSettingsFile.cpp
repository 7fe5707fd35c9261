/*
 * Loads and saves the application's state as XML and fills the user's presets folder from the
 * factory one. Loading remembers in a flag whether a non-empty file failed to parse, and the next
 * save reads that flag to move the file aside before writing, so load has to come first on the
 * same object. Presets are copied only when the settings are missing, have no version or are older
 * than version 2.
 */
#include "tarnel/shell/TNSettingsFile.h"

#include "tarnel/shell/TNApplication.h"
#include "tarnel/shell/TNFolders.h"

#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"

#include <memory>

namespace tarnel {

juce::File SettingsFile::getSettingsFile()
{
    return juce::File(getPreferencesFolder()).getChildFile("config.xml");
}

void SettingsFile::loadSettings(Application& application)
{
    juce::Logger::writeToLog("Locate settings file");
    const juce::File file = getSettingsFile();
    if (!file.exists())
    {
        copyOldPresets();
        return;
    }
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromFile(zk::File(file.getFullPathName().toStdString()), false);
    // An empty file also fails to load, but its size of 0 leaves the flag false, so the save
    // writes over it without keeping a copy.
    if (!document)
    {
        // The defaults stay; the save at shutdown keeps this file aside first.
        unreadable = file.getSize() > 0;
        return;
    }
    unreadable = false;
    int major = 0, minor = 0, micro = 0, revision = 0;
    // A file of version 1.9 copies the presets and one of 2.0 does not. Either way the state below
    // is still read from it.
    if (!zk::XmlUtils::extractVersion(*document, major, minor, micro, revision) || major < 2)
        copyOldPresets();
    const zk::XmlNode* root = document->first_node();
    if (const zk::XmlNode* element = root ? root->first_node("Application") : nullptr)
    {
        juce::Logger::writeToLog("Load Application settings");
        application.readState(element, false);
    }
}

bool SettingsFile::keepUnreadableFile(const juce::File& file)
{
    juce::File backup = file.getSiblingFile(file.getFileName() + ".unreadable");
    // moveFileTo replaces an existing target, so a free name is sought first: ".unreadable", then
    // ".unreadable.1", ".unreadable.2" and so on. Earlier backups survive.
    for (int n = 1; backup.exists(); ++n)
        backup = file.getSiblingFile(file.getFileName() + ".unreadable." + juce::String(n));
    if (!file.moveFileTo(backup))
    {
        zk::logPrint(zk::ERROR, "Settings file '%s' could not be read and could not be kept as '%s'; not saving over it.",
                     file.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8());
        return false;
    }
    zk::logPrint(zk::WARNING, "Settings file '%s' could not be read; it is kept as '%s'.",
                 file.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8());
    return true;
}

bool SettingsFile::saveSettings(Application& application)
{
    juce::Logger::writeToLog("Save preferences");
    zk::XmlDocument document;
    // rapidxml nodes hold pointers to their names and do not copy them, so the name is put in the
    // document's own pool to live as long as the node.
    zk::XmlNode* root = document.allocate_node(rapidxml::node_element, document.allocate_string(
                                                                             Application::getShortName().c_str()));
    document.append_node(root);
    if (zk::XmlNode* element = application.writeState(document, false))
        root->append_node(element);

    const juce::File file = getSettingsFile();
    if (unreadable && file.existsAsFile())
    {
        if (!keepUnreadableFile(file))
        {
            juce::Logger::writeToLog("Failed Saving Application settings!");
            return false;
        }
    }
    // The old file is now out of the way. Clearing the flag keeps a second save from moving aside
    // the good file this one writes.
    unreadable = false;
    // Also creates missing parent folders, as on a first run.
    file.create();
    if (!zk::XmlUtils::writeXmlToFile(zk::File(file.getFullPathName().toStdString()), root))
    {
        juce::Logger::writeToLog("Failed Saving Application settings!");
        return false;
    }
    return true;
}

namespace {

// JUCE's copies report success when the disk fills before the end (the stream's last buffer is
// written, and may fail, only as it closes): every write and the flush are checked here, and the
// copy must have the source's size.
bool copyWhole(const juce::File& from, const juce::File& to)
{
    if (from.isDirectory())
    {
        if (!to.createDirectory().wasOk())
            return false;
        // Recurses into subfolders and stops at the first failure, leaving a partial tree that
        // copyPresets deletes. Hidden files are included at this level, unlike in the listing
        // copyPresets makes.
        for (const juce::File& child : from.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            if (!copyWhole(child, to.getChildFile(child.getFileName())))
                return false;
        return true;
    }
    juce::FileInputStream in(from);
    if (!in.openedOk())
        return false;
    {
        juce::FileOutputStream out(to);
        if (!out.openedOk())
            return false;
        char buffer[16384];
        for (;;)
        {
            // A negative count is an error and 0 is the end. A file of 40000 bytes takes reads of
            // 16384, 16384 and 7232, then 0.
            const int got = in.read(buffer, int(sizeof buffer));
            if (got < 0)
                return false;
            if (got == 0)
                break;
            if (!out.write(buffer, size_t(got)))
                return false;
        }
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // Compared after the inner block has closed the output stream, so a failure in closing shows
    // up as a size difference.
    return to.getSize() == from.getSize();
}

} // namespace

void SettingsFile::copyOldPresets()
{
    copyPresets(juce::File(Application::getFactoryPresetsFolder()), juce::File(getPresetsFolder()));
}

void SettingsFile::copyPresets(const juce::File& source, const juce::File& target)
{
    if (!source.isDirectory())
        return;
    if (target.existsAsFile())
        return;
    if (!target.exists())
        target.createDirectory();
    // Tested again because createDirectory may have failed.
    if (!target.isDirectory())
        return;
    for (const juce::File& child :
         source.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
    {
        const juce::File destination = target.getChildFile(child.getFileName());
        // An existing folder is skipped whole, not merged: a preset missing inside it is not
        // added.
        if (destination.exists())
            continue;
        // Copied under a hidden name and renamed when whole: a copy cut short (a full disk, a
        // kill) never takes the preset's name, so the next start copies it again.
        const juce::File partial = target.getChildFile("." + child.getFileName() + ".copying");
        // Clears what an interrupted copy left. FileOutputStream appends to an existing file, so
        // the leftover bytes would otherwise stay in front of the new ones.
        partial.deleteRecursively();
        const bool copied = copyWhole(child, partial);
        if (!copied || !partial.moveFileTo(destination))
            partial.deleteRecursively();
    }
}

} // namespace tarnel
