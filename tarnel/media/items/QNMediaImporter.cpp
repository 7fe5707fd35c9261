#include "media/items/QNMediaImporter.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace media {

namespace {

const juce::StringArray& videoExtensions()
{
    static const juce::StringArray list{ "mov", "mp4", "m4v", "avi", "mkv", "mxf", "webm", "mpg", "mpeg" };
    return list;
}

const juce::StringArray& audioExtensions()
{
    static const juce::StringArray list{ "wav", "aif", "aiff", "mp3", "flac", "ogg", "m4a" };
    return list;
}

const juce::StringArray& stillExtensions()
{
    static const juce::StringArray list{ "png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "tga" };
    return list;
}

// The name without its trailing digits, when it has some.
bool splitNumbered(const juce::File& file, juce::String& stem)
{
    const juce::String name = file.getFileNameWithoutExtension();
    int end = name.length();
    while (end > 0 && juce::CharacterFunctions::isDigit(name[end - 1]))
        --end;
    if (end == name.length())
        return false;
    stem = name.substring(0, end);
    return true;
}

} // namespace

Importer::Importer(zk::VideoSourceManager& sources, juce::String stripPreviewFolder, juce::String fullPreviewFolder,
                   zk::TaskPriority videoPriority, zk::TaskPriority audioPriority, zk::TaskPriority thumbnailPriority)
    : videoSources(&sources), stripFolder(std::move(stripPreviewFolder)), fullFolder(std::move(fullPreviewFolder)),
      priorities{ videoPriority, audioPriority, thumbnailPriority }
{
}

void Importer::sortFiles(juce::Array<juce::File>& files)
{
    std::stable_sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareNatural(b.getFullPathName()) < 0;
    });
}

int Importer::typeOfFile(const juce::File& file)
{
    const juce::String ext = file.getFileExtension().trimCharactersAtStart(".").toLowerCase();
    if (videoExtensions().contains(ext))
        return Item::Video;
    if (audioExtensions().contains(ext))
        return Item::AudioOnly;
    if (stillExtensions().contains(ext))
        return Item::StillImage;
    return Item::Failed;
}

void Importer::collect(const juce::File& file, int depth, juce::Array<juce::File>& out) const
{
    if (file.isDirectory())
    {
        if (depth <= 0)
            return;
        auto children = file.findChildFiles(juce::File::findFilesAndDirectories, false);
        sortFiles(children);
        for (const auto& child : children)
            collect(child, depth - 1, out);
        return;
    }
    if (typeOfFile(file) != Item::Failed)
        out.add(file);
}

std::vector<std::shared_ptr<Item>> Importer::import(const juce::Array<juce::File>& files, int depth)
{
    juce::Array<juce::File> found;
    for (const auto& file : files)
        collect(file, depth, found);

    // Numbered stills of one folder, stem and extension: two or more make one sequence, placed
    // where its first file was.
    using Key = std::tuple<juce::String, juce::String, juce::String>;
    std::map<Key, juce::Array<juce::File>> groups;
    for (const auto& file : found)
    {
        juce::String stem;
        if (typeOfFile(file) == Item::StillImage && splitNumbered(file, stem))
            groups[Key{ file.getParentDirectory().getFullPathName(), stem, file.getFileExtension().toLowerCase() }].add(file);
    }

    std::vector<std::shared_ptr<Item>> items;
    for (const auto& file : found)
    {
        juce::String stem;
        if (typeOfFile(file) == Item::StillImage && splitNumbered(file, stem))
        {
            auto& group = groups[Key{ file.getParentDirectory().getFullPathName(), stem, file.getFileExtension().toLowerCase() }];
            if (group.size() > 1)
            {
                if (group.getFirst() == file)
                    items.push_back(std::make_shared<Item>(group));
                continue;
            }
        }
        if (auto item = import(file))
            items.push_back(std::move(item));
    }
    return items;
}

std::shared_ptr<Item> Importer::import(const juce::File& file)
{
    const int type = typeOfFile(file);
    if (type == Item::Failed || !file.existsAsFile())
        return nullptr;
    return std::make_shared<Item>(file, type);
}

} // namespace media
