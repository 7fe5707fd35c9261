/*
 * Turns files and folders into Items. Importing a list sorts it and sends each path through
 * importPath, which makes one item of a file, one item of a folder that forms an image sequence,
 * or one item for each media file directly in another folder. An item for a single file gets
 * closures that open its video and audio and fetch its thumbnails; they share ownership of the
 * caches and the format manager, so they stay usable after the importer is gone. The extension
 * lists decide which files are picked up from a folder.
 */
#include "tarnel/media/items/QNMediaImporter.h"

#include "tarnel/coreext/thumbnails/ZKVideoSourceThumbnails.h"
#include "core/tasks/ZKDeferredDeletion.h"
#include "tarnel/media/QNAudioFileSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "tarnel/media/formats/QNAudioFormatManager.h"
#include "tarnel/media/thumbnails/QNThumbnailCache.h"
#include "video/sources/formatreader/ZKVideoFormatReaderSource.h"
#include "qn/widgets/QNColourUtils.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace media {

namespace {
// Whether one of the comma-separated patterns is "*." + the file's extension in lower case.
bool matchesPatterns(const juce::File& file, const juce::String& patterns)
{
    const juce::String extension = file.getFileExtension().toLowerCase();
    if (extension.isEmpty())
        return false;
    // Whole patterns are compared, so "Clip.MOV" is looked up as "*.mov", and ".mp" does not match
    // "*.mp4".
    juce::StringArray list;
    list.addTokens(patterns, ",", "");
    return list.contains("*" + extension);
}

// Every file directly in the folder (hidden ones too) that the patterns take; all with none.
juce::Array<juce::File> filesIn(const juce::File& folder, const juce::String* patterns)
{
    juce::Array<juce::File> files;
    if (!folder.isDirectory())
        return files;
    for (const juce::File& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
        if (!patterns || matchesPatterns(f, *patterns))
            files.add(f);
    return files;
}

void append(std::vector<std::shared_ptr<Item>>& out, std::vector<std::shared_ptr<Item>>&& more)
{
    for (auto& item : more)
        if (item)
            out.push_back(std::move(item));
}
} // namespace

// thumbnailBytes is shared out so that both caches have room for the same number of thumbnails.
// One strip is 350 * 94 = 32900 and one full picture 310 * 300 = 93000, together 125900; a budget
// of 1259000 would give 10 of each, 329000 for the strips and 930000 for the full ones.
Importer::Importer(zk::VideoSourceManager* sources, const juce::File& stripFolder, const juce::File& fullFolder,
                   zk::TaskPriority load, zk::TaskPriority thumbnails, zk::TaskPriority third)
    : juce::WildcardFileFilter(getFilePatterns(), "", "MediaFileFilter"),
      loadPriority(load),
      thumbnailPriority(thumbnails),
      thirdPriority(third),
      stripCache(std::make_shared<qn::ThumbnailCache>(sources, stripFolder, 350, 94, zk::AutoSize(2),
                                                      thumbnailBytes / (350 * 94 + 310 * 300) * (350 * 94))),
      fullCache(std::make_shared<qn::ThumbnailCache>(sources, fullFolder, 310, 300, zk::AutoSize(2),
                                                     thumbnailBytes / (350 * 94 + 310 * 300) * (310 * 300))),
      formats(std::make_shared<qn::AudioFormatManager>())
{
}

Importer::~Importer() = default;

juce::String Importer::getVideoPatterns()
{
    return "*.avi,*.mov,*.mp4,*.gif,*.exr,*.mpg,*.mpeg";
}

juce::String Importer::getAudioPatterns()
{
    return "*.wav,*.aiff,*.aif,*.flac,*.ogg,*.mov,*.avi,*.tlx,*.mpg,*.mpeg";
}

juce::String Importer::getImagePatterns()
{
    return "*.png,*.jpg,*.jpeg,*.tiff,*.tif";
}

// Joined by bare commas because matchesPatterns splits there and does not trim. Patterns such as
// "*.mov" are in both the video and audio lists and so appear twice, which does not change a
// match.
juce::String Importer::getFilePatterns()
{
    return getVideoPatterns() + "," + getAudioPatterns() + "," + getImagePatterns();
}

// Orders by file name alone, ignoring case and reading digit runs as numbers, so "img2.png" comes
// before "img10.png". Files of the same name from different folders keep the order they came in.
void Importer::sortFiles(juce::Array<juce::File>& files)
{
    std::stable_sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFileName().compareNatural(b.getFileName(), false) < 0;
    });
}

// The depth counts folder levels: 0 imports the files in the list but gets nothing from a folder
// in it, 1 also takes a folder's own files. Subfolders are not entered at any depth, since
// listMediaFiles returns files only.
std::vector<std::shared_ptr<Item>> Importer::import(const juce::Array<juce::File>& files, int depth)
{
    std::vector<std::shared_ptr<Item>> items;
    if (depth < 0 || files.isEmpty())
        return items;
    juce::Array<juce::File> sorted(files);
    sortFiles(sorted);
    for (const juce::File& file : sorted)
        append(items, importPath(file, depth));
    return items;
}

std::shared_ptr<Item> Importer::import(const juce::File& file)
{
    const zk::File path = qn::toZkFile(file.getFullPathName());
    auto video = [path] { return shareReaderSource(zk::createVideoSourceForFile(path, false, nullptr)); };
    auto audio = [formatManager = formats, file]() -> std::shared_ptr<qn::AudioFileSource> {
        std::unique_ptr<juce::AudioFormatReader> reader(formatManager->createReaderFor(file));
        // A reader that reports one sample or fewer counts as no audio.
        if (!reader || reader->lengthInSamples <= 1)
            return nullptr;
        auto* source = new qn::AudioFileSource(reader.release(), file, true);
        qn::registerAudioObject(source);
        // The custom deleter passes the source to zk::deleteAudioObject when the last reference
        // goes, in place of a plain delete.
        return std::shared_ptr<qn::AudioFileSource>(source, zk::deleteAudioObject);
    };
    auto item = std::make_shared<Item>(file, std::move(video), std::move(audio), loadPriority, loadPriority);
    item->loadStripThumbnail([cache = stripCache, file] { return cache->getVideoThumbnail(file); }, thumbnailPriority);
    item->loadFullThumbnail([cache = fullCache, file] { return cache->getVideoThumbnail(file); }, thumbnailPriority);
    return item;
}

std::vector<std::shared_ptr<Item>> Importer::importPath(const juce::File& path, int depth)
{
    std::vector<std::shared_ptr<Item>> items;
    if (depth < 0)
        return items;
    if (path.isDirectory())
    {
        juce::Array<juce::File> files = listMediaFiles(path);
        // Only media files reach this test, so a text file beside the frames does not stop a
        // folder from being a sequence.
        if (isImageSequence(files))
        {
            if (auto item = importImageSequence(path, depth - 1))
                items.push_back(std::move(item));
            // Returns even without an item: a sequence folder met with no depth left is not
            // imported as single pictures instead.
            return items;
        }
        sortFiles(files);
        for (const juce::File& file : files)
            append(items, importPath(file, depth - 1));
        return items;
    }
    if (auto item = import(path))
        items.push_back(std::move(item));
    return items;
}

std::shared_ptr<Item> Importer::importImageSequence(const juce::File& folder, int depth)
{
    if (depth < 0 || !folder.isDirectory())
        return nullptr;
    const juce::String images = getImagePatterns();
    juce::Array<juce::File> files = filesIn(folder, &images);
    if (files.isEmpty())
        return nullptr;
    sortFiles(files);
    // Picks a picture about 5% into the sequence for the thumbnail: index 5 of 100 files, index 0
    // of 10. The index stays below the count, so it is valid for any list that is not empty.
    const juce::File first = files[int(std::floor(files.size() * 0.05))];
    auto item = std::make_shared<Item>(juce::Array<juce::File>(files));
    item->loadStripThumbnail([cache = stripCache, first] { return cache->getVideoThumbnail(first); },
                             thumbnailPriority);
    return item;
}

bool Importer::isImageSequence(const juce::Array<juce::File>& files)
{
    if (files.isEmpty())
        return false;
    juce::Array<juce::File> sorted(files);
    sortFiles(sorted);
    const juce::String images = getImagePatterns();
    std::set<long long> numbers;
    juce::String extension;
    int accepted = 0;
    for (const juce::File& file : sorted)
    {
        const juce::String ext = file.getFileExtension().toLowerCase();
        if (!images.containsIgnoreCase(ext))
            return false;
        if (accepted > 0 && ext != extension)
            return false;
        // Digits from the whole name are joined into one number: "a2_003" becomes 2003. A changing
        // digit elsewhere in the name therefore breaks the run.
        juce::String digits;
        for (const juce::juce_wchar c : file.getFileNameWithoutExtension())
            if (c >= '0' && c <= '9')
                digits += juce::String::charToString(c);
        // More digits would run past what a 64-bit number holds.
        if (digits.isEmpty() || digits.length() > 18)
            return false;
        // The span is tested after each file, not once at the end, so the numbers must also be
        // free of gaps in name order. For 1, 2, 4 the last test gives 4 - 1 + 1 = 4 against 3
        // numbers and fails; "a3", "b1", "b2" already fails at the second file, with a span of 3
        // against 2.
        numbers.insert(digits.getLargeIntValue());
        // Without a gap, the numbers span exactly as many values as there are.
        if (*numbers.rbegin() - *numbers.begin() + 1 != (long long)numbers.size())
            return false;
        extension = ext;
        ++accepted;
    }
    // A single numbered picture is not a sequence.
    return accepted > 1;
}

// Looks at every file in the folder, hidden ones included, so one file that is not a picture makes
// the answer false. importPath is less strict, as it tests the media files alone.
bool Importer::isImageSequenceFolder(const juce::File& folder)
{
    return folder.isDirectory() && isImageSequence(filesIn(folder, nullptr));
}

juce::Array<juce::File> Importer::listMediaFiles(const juce::File& folder)
{
    const juce::String patterns = getFilePatterns();
    return filesIn(folder, &patterns);
}

// A folder needs a media file directly inside it; one that holds only subfolders is refused.
bool Importer::isImportable(const juce::File& file)
{
    if (file.isDirectory())
        return !listMediaFiles(file).isEmpty();
    return matchesPatterns(file, getFilePatterns());
}

} // namespace media
