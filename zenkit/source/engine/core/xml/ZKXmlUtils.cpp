/*
 * Turns rapidxml trees and XmlCapable objects into text or files, and text or files back into
 * trees. Saving builds a document in the order declaration, root, version element, prints it to a
 * string and hands that to saveFileContent. Loading checks the size, copies the input into the new
 * document's own pool, measures the nesting and only then parses in place, so a returned document
 * owns all the text its nodes point to. Failures end in a null pointer, false or an empty string,
 * with std::exception caught around building and parsing. The version element comes from the
 * running application and is taken out again before objects read their state.
 */
#include "core/xml/ZKXmlUtils.h"

#include <new>

#include "core/ZKApplicationInterface.h"
#include "core/files/ZKFileSave.h"
#include "core/files/ZKInputStreamFile.h"
#include "core/ZKLogger.h"
#include "core/xml/ZKXmlCapable.h"
#include "core/ZKZenkit.h"

#include <rapidxml_print.hpp>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zk {

// getTypeIDName returns this for a type whose XmlTypeTag has no name.
const std::string XmlUtils::unknownTypeID = "UNKNOWN_TYPEID";

namespace {

// The same line that printing the node from appendXmlDeclaration gives, so files start alike
// whether the declaration came from a node or from this text.
const char* const declarationLine = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Null when there is no Zenkit instance or it has no application. Asking for the version must not
// create the instance as a side effect, hence the non-creating getter.
const ApplicationInterface* currentApplication()
{
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    return root ? root->getCurrentApplication() : nullptr;
}

char* copyText(XmlPool& pool, const char* text, size_t size)
{
    // The extra byte holds the NUL and also keeps the size from being 0, which allocate_string
    // would take as an order to measure its source, here a null pointer.
    char* copy = pool.allocate_string(nullptr, size + 1);
    if (size > 0)
        std::memcpy(copy, text, size);
    copy[size] = '\0';
    return copy;
}

void appendIntAttribute(XmlDocument& document, XmlNode* node, const char* name, int value)
{
    node->append_attribute(createAttribute(document, name, value));
}

int readIntAttribute(const XmlNode* node, const char* name)
{
    int value = 0;
    // A missing or unreadable attribute counts as 0. The value is not used after a failed read
    // because the stream may have changed it: "99999999999" fails but leaves the largest int
    // behind.
    if (!readAttribute(node->first_attribute(name), &value))
        return 0;
    return value;
}

// The first top-level node has to be the root element. Loaded documents meet this because parse<0>
// makes no node for the XML declaration.
XmlNode* versionNode(const XmlDocument& document)
{
    const XmlNode* root = document.first_node();
    return root ? root->first_node("versionInfo") : nullptr;
}

// A short, printable start of a text for log lines about documents we could not use.
std::string logPrefix(const std::string& text)
{
    std::string prefix;
    for (size_t i = 0; i < text.size() && i < 48; ++i)
    {
        // Without the cast, bytes above 127 would be negative where char is signed. Line breaks
        // and each byte of a UTF-8 sequence become '?', so the log entry stays on one line.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        prefix += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return prefix;
}

// Building or printing the document failed (out of memory): the save did not happen.
void logUnbuiltDocument(const File& file)
{
    logPrint(ERROR, "%s: Cannot save '%s': the document could not be built.", "writeXmlToFile",
             file.getFullPath().c_str());
}

// Compares byte for byte, so a file that differs only in line endings or indentation counts as
// changed.
bool unchangedOnDisk(const File& file, const std::string& text)
{
    return file.exists() && file.toString() == text;
}

// Takes over the document and gives it back, or destroys it and returns null. The buffer must be
// writable, end with a NUL and come from this document's pool, because the parsed nodes point into
// it. fromFile only selects how a parse error is reported: by name in the log, or as debug output.
XmlDocumentPtr parseInPlace(XmlDocumentPtr document, char* buffer, size_t length, const char* function,
                            const std::string& what, bool fromFile)
{
    // Has to come before the parse: running out of stack in the parser's recursion is not an
    // exception the catch below could handle, and parsing changes the buffer. Exactly
    // maxNestingDepth levels still pass.
    if (XmlUtils::measureNestingDepth(buffer, length) > XmlUtils::maxNestingDepth)
    {
        logPrint(ERROR, "%s: Document %s is nested deeper than %d levels, refusing to parse it.", function,
                 what.c_str(), XmlUtils::maxNestingDepth);
        return nullptr;
    }
    try
    {
        // With flags 0 the parser decodes entities and writes terminators into the buffer.
        // Comments, the declaration and the DOCTYPE leave no nodes.
        document->parse<0>(buffer);
    }
    catch (const std::exception&)
    {
        if (fromFile)
            logPrint(ERROR, "%s: Exception thrown parsing xml document '%s'.", function, what.c_str());
        else
            debugPrint("%s: Exception thrown parsing xml document.\n", function);
        return nullptr;
    }
    return document;
}

} // namespace

// Call this on an empty document: the node is appended, and XML allows a declaration only at the
// very start.
void XmlUtils::appendXmlDeclaration(XmlDocument& document)
{
    XmlNode* declaration = document.allocate_node(rapidxml::node_declaration);
    declaration->append_attribute(createAttribute(document, "version", "1.0"));
    declaration->append_attribute(createAttribute(document, "encoding", "utf-8"));
    document.append_node(declaration);
}

// Call this after the root has been appended, since the last top-level node is taken as the root.
// Without a root or a current application the document stays as it is.
void XmlUtils::appendVersion(XmlDocument& document)
{
    XmlNode* root = document.last_node();
    const ApplicationInterface* application = currentApplication();
    if (!root || !application)
        return;
    XmlNode* version = document.allocate_node(rapidxml::node_element, document.allocate_string("versionInfo"));
    const std::string name = application->getApplicationName();
    version->append_attribute(createAttribute(document, "name", name));
    appendIntAttribute(document, version, "majorVersion", application->getVersionMajor());
    appendIntAttribute(document, version, "minorVersion", application->getVersionMinor());
    appendIntAttribute(document, version, "microVersion", application->getVersionMicro());
    appendIntAttribute(document, version, "revision", application->getRevision());
    // Placed before the root's other children, so it is the first child in the saved text.
    root->prepend_node(version);
}

// False, with the four numbers untouched, when there is no version element. If the element exists
// the result is true even when attributes are missing; those numbers are 0.
bool XmlUtils::extractVersion(const XmlDocument& document, int& major, int& minor, int& micro, int& revision)
{
    const XmlNode* version = versionNode(document);
    if (!version)
        return false;
    major = readIntAttribute(version, "majorVersion");
    minor = readIntAttribute(version, "minorVersion");
    micro = readIntAttribute(version, "microVersion");
    revision = readIntAttribute(version, "revision");
    return true;
}

// Also changes the document: once a version was found it is removed, whether it matches or not, so
// a second call returns false. With no current application nothing matches.
bool XmlUtils::compareVersion(XmlDocument& document, bool ignoreMinor, bool ignoreMicro, bool ignoreRevision, bool)
{
    int major = 0, minor = 0, micro = 0, revision = 0;
    if (!extractVersion(document, major, minor, micro, revision))
        return false;
    const ApplicationInterface* application = currentApplication();
    const bool matches = application &&
                         application->matchesVersion(major, minor, micro, revision, ignoreMinor, ignoreMicro, ignoreRevision);
    removeVersion(document);
    return matches;
}

void XmlUtils::removeVersion(XmlDocument& document)
{
    // A version node that was found implies a first node, so the second lookup needs no check.
    // Removing only detaches the node; its memory stays in the pool until the document goes.
    if (XmlNode* version = versionNode(document))
        document.first_node()->remove_node(version);
}

// Recurses once per level and returns an unattached node, or null for null. Nothing in the copy
// points into the source, so the source's pool may be freed first.
XmlNode* XmlUtils::copyNode(XmlPool& pool, const XmlNode* node)
{
    if (!node)
        return nullptr;
    XmlNode* copy = pool.allocate_node(node->type());
    copy->name(copyText(pool, node->name(), node->name_size()), node->name_size());
    // A parsed element with text, such as <a>x</a>, holds "x" both as its value and as a data
    // child. Both are copied; the printer uses the children when there are any, so the text is
    // written once.
    copy->value(copyText(pool, node->value(), node->value_size()), node->value_size());
    for (const XmlAttribute* a = node->first_attribute(); a; a = a->next_attribute())
    {
        XmlAttribute* attribute = pool.allocate_attribute();
        attribute->name(copyText(pool, a->name(), a->name_size()), a->name_size());
        attribute->value(copyText(pool, a->value(), a->value_size()), a->value_size());
        copy->append_attribute(attribute);
    }
    for (const XmlNode* child = node->first_node(); child; child = child->next_sibling())
        copy->append_node(copyNode(pool, child));
    return copy;
}

// Scans once without recursion or allocation: an opening tag adds a level, a closing or
// self-closing one takes it back, and the highest level is returned. In <a><b/><c><d/></c></a> the
// level goes 1, 2, 1, 2, 3, 2, 1, 0, giving 3. Where the parser would give up, the scan returns
// the deepest level so far.
int XmlUtils::measureNestingDepth(const char* text, size_t length)
{
    // The parser's character classes (see its lookup tables).
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto isNameChar = [&](char c) { return c != '\0' && !isSpace(c) && c != '/' && c != '>' && c != '?'; };
    auto isAttributeNameChar = [&](char c) {
        return isNameChar(c) && c != '!' && c != '<' && c != '=';
    };
    // Mirrors how the parser splits markup, so that every element it would recurse into is counted.
    auto at = [&](size_t i, const char* s) {
        const size_t n = std::strlen(s);
        return i + n <= length && std::memcmp(text + i, s, n) == 0;
    };
    // An unterminated section yields length, which ends the main loop.
    auto skipPast = [&](size_t from, const char* end) {
        const size_t n = std::strlen(end);
        for (size_t i = from; i + n <= length; ++i)
            if (std::memcmp(text + i, end, n) == 0)
                return i + n;
        return length;
    };
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    // The parser takes a NUL as the end of its input, so markup behind one is not counted.
    while (i < length && text[i] != '\0')
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        // The longer openings must be tested before the plain "<!". Otherwise a comment like <!--
        // > <a> --> would end at its first '>' and the <a> inside would be counted.
        if (at(i, "<!--"))
            i = skipPast(i + 4, "-->");
        else if (at(i, "<![CDATA["))
            i = skipPast(i + 9, "]]>");
        else if (at(i, "<?"))
            i = skipPast(i + 2, "?>");
        else if (at(i, "<!DOCTYPE") && i + 9 < length &&
                 (text[i + 9] == ' ' || text[i + 9] == '\t' || text[i + 9] == '\n' || text[i + 9] == '\r'))
        {
            // A '>' inside the bracketed part does not end the DOCTYPE: in <!DOCTYPE a [<!ENTITY b
            // "c">]> the first one is passed over and only the last one counts. Brackets may nest.
            size_t j = i + 10;
            while (j < length && text[j] != '>')
            {
                if (text[j] == '[')
                {
                    int brackets = 1;
                    ++j;
                    while (j < length && brackets > 0)
                    {
                        if (text[j] == '[')
                            ++brackets;
                        else if (text[j] == ']')
                            --brackets;
                        ++j;
                    }
                }
                else
                    ++j;
            }
            // If the end was never found, j is at least length and the main loop stops.
            i = j + 1;
        }
        else if (at(i, "<!"))
            i = skipPast(i + 2, ">");
        else if (at(i, "</"))
        {
            // The closing name is skipped by character class, so markup inside it means nothing.
            size_t j = i + 2;
            while (j < length && isNameChar(text[j]))
                ++j;
            while (j < length && isSpace(text[j]))
                ++j;
            // A closing tag with nothing open, or one that does not end properly, stops the parse.
            // The name is not compared with the opening one, because parse<0> does not check it
            // either: <a></b> goes back to level 0.
            if (depth == 0 || j >= length || text[j] != '>')
                return deepest;
            --depth;
            i = j + 1;
        }
        else
        {
            // Counted before the attributes are read, so a self-closing element also counts as a
            // level while the parser is in it.
            ++depth;
            if (depth > deepest)
                deepest = depth;
            // Walk the tag as the parser does: quotes are ordinary name characters and only open
            // a value right after "=". A tag the parser cannot read ends the parse there, so
            // nothing after it can nest deeper.
            size_t j = i + 1;
            while (j < length && isNameChar(text[j]))
                ++j;
            for (;;)
            {
                while (j < length && isSpace(text[j]))
                    ++j;
                if (j >= length || !isAttributeNameChar(text[j]))
                    break;
                while (j < length && isAttributeNameChar(text[j]))
                    ++j;
                while (j < length && isSpace(text[j]))
                    ++j;
                if (j >= length || text[j] != '=')
                    return deepest;
                ++j;
                while (j < length && isSpace(text[j]))
                    ++j;
                if (j >= length || (text[j] != '"' && text[j] != '\''))
                    return deepest;
                const char quote = text[j++];
                // Only the same quote ends the value. In <a b="<c>"> the inner markup is plain
                // text and the depth stays 1.
                while (j < length && text[j] != quote && text[j] != '\0')
                    ++j;
                if (j >= length || text[j] != quote)
                    return deepest;
                ++j;
            }
            if (j < length && text[j] == '>')
                i = j + 1;
            else if (j + 1 < length && text[j] == '/' && text[j + 1] == '>')
            {
                --depth;
                i = j + 2;
            }
            else
                return deepest;
        }
    }
    return deepest;
}

// Flag 0 prints with line breaks and indentation. The skipIfUnchanged checks compare this text
// with the file, so changing the flags makes every existing file count as changed.
std::string XmlUtils::documentToString(const XmlDocument& document)
{
    std::string text;
    rapidxml::print(std::back_inserter(text), document, 0);
    return text;
}

std::string documentToString(const XmlDocument& document)
{
    return XmlUtils::documentToString(document);
}

std::string XmlUtils::nodeToString(const XmlNode* node)
{
    std::string text;
    if (node)
        rapidxml::print(std::back_inserter(text), *node, 0);
    return text;
}

// Saves a copy of the node as the root of a new document, leaving the caller's tree alone. False
// means that nothing was written, which includes the unchanged case.
bool XmlUtils::writeXmlToFile(const File& file, const XmlNode* node, bool skipIfUnchanged)
{
    std::string text;
    try
    {
        auto document = std::make_unique<XmlDocument>();
        appendXmlDeclaration(*document);
        // The node may still belong to another tree, and rapidxml can append only a node without a
        // parent.
        XmlNode* copy = copyNode(*document, node);
        if (!copy)
        {
            logPrint(ERROR, "%s: Cannot save '%s': there is no node to save.", "writeXmlToFile",
                     file.getFullPath().c_str());
            return false;
        }
        document->append_node(copy);
        appendVersion(*document);
        text = documentToString(*document);
    }
    catch (const std::exception&)
    {
        debugPrint("%s: Exception thrown parsing xml document.\n", "writeXmlToFile");
        logUnbuiltDocument(file);
        return false;
    }
    // This false is not a failure and logs nothing; callers cannot tell it from a failed save by
    // the result alone.
    if (skipIfUnchanged && unchangedOnDisk(file, text))
        return false;
    return saveFileContent(file, text, "writeXmlToFile");
}

bool XmlUtils::writeXmlToFile(const File& file, const XmlNode* node)
{
    return writeXmlToFile(file, node, false);
}

// Writes the document as it stands: no version element is added. The declaration is put in front
// as text only if no such node exists, as with loaded documents, so the const document need not
// change.
bool XmlUtils::writeXmlToFile(const File& file, const XmlDocument& document)
{
    std::string text;
    try
    {
        bool hasDeclaration = false;
        for (const XmlNode* n = document.first_node(); n; n = n->next_sibling())
            hasDeclaration = hasDeclaration || n->type() == rapidxml::node_declaration;
        if (!hasDeclaration)
            text = std::string(declarationLine) + "\n";
        text += documentToString(document);
    }
    catch (const std::exception&)
    {
        debugPrint("%s: Exception thrown parsing xml document.\n", "writeXmlToFile");
        logUnbuiltDocument(file);
        return false;
    }
    return saveFileContent(file, text, "writeXmlToFile");
}

// An empty result means failure and nothing else, because a document that was built has at least
// its declaration. The file form of this function relies on that.
std::string XmlUtils::writeXmlToString(XmlCapable& object, bool force)
{
    try
    {
        auto document = std::make_unique<XmlDocument>();
        appendXmlDeclaration(*document);
        if (XmlNode* element = object.writeState(*document, force))
            document->append_node(element);
        appendVersion(*document);
        // The text must be complete before clear, which frees the nodes and strings it is printed
        // from.
        std::string text = documentToString(*document);
        document->clear();
        return text;
    }
    catch (const std::exception&)
    {
        debugPrint("%s: Exception thrown parsing xml document.\n", "writeXmlToString");
        return {};
    }
}

// Gives the bare node, without declaration or version. Here an empty string can mean a null node
// as well as a failure.
std::string XmlUtils::writeXmlToString(const XmlNode* node)
{
    try
    {
        return nodeToString(node);
    }
    catch (const std::exception&)
    {
        debugPrint("%s: Exception thrown parsing xml document.\n", "writeXmlToString");
        return {};
    }
}

bool XmlUtils::writeXmlToFile(const File& file, XmlCapable& object, bool force, bool skipIfUnchanged)
{
    // The whole text exists before the disk is touched, so an object that cannot be written leaves
    // the folder and the old file alone.
    const std::string text = writeXmlToString(object, force);
    if (text.empty())
    {
        logUnbuiltDocument(file);
        return false;
    }
    if (skipIfUnchanged && unchangedOnDisk(file, text))
        return false;
    // The folder the file lives in. getDirectory would take a new file without an extension
    // ("state") for a folder and create a folder of the file's name, so no save could succeed.
    // Kept with its final separator, so a folder with a dot in its name is made as a folder.
    const std::string& fullPath = file.getFullPath();
    // With "/" as separator, "data/v1.2/state" gives "data/v1.2/". A bare file name has no
    // separator, yields an empty File and skips creating a folder.
    const size_t lastSeparator = fullPath.rfind(File::separator);
    const File directory = lastSeparator == std::string::npos
                               ? File()
                               : File(fullPath.substr(0, lastSeparator + File::separator.size()));
    if (!directory.getFullPath().empty() && !directory.existsAsDirectory())
        directory.createDirectory();
    return saveFileContent(file, text, "writeXmlToFile");
}

// Null for a missing or empty file without a log line; the other failures are reported. Pass false
// for the flag if the version is to be read or compared afterwards.
XmlDocumentPtr XmlUtils::loadXmlFromFile(const File& file, bool removeVersionElement)
{
    if (!file.exists())
        return nullptr;
    std::unique_ptr<InputStreamFile> stream(file.createInputStream(false));
    if (!stream)
    {
        logPrint(ERROR, "%s: Failed to open file '%s'.", "loadXmlFromFile", file.getFullPath().c_str());
        return nullptr;
    }
    const uint64_t size = stream->getTotalSize();
    if (size == 0)
        return nullptr;
    // Checked before allocating. The limit also keeps the cast to size_t and the added byte below
    // from overflowing.
    if (size > maxDocumentBytes)
    {
        logPrint(ERROR, "%s: Document '%s' has %llu bytes, more than the %llu allowed, refusing to load it.",
                 "loadXmlFromFile", file.getFullPath().c_str(), static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(maxDocumentBytes));
        return nullptr;
    }
    std::unique_ptr<XmlDocument> document;
    char* buffer = nullptr;
    try
    {
        document = std::make_unique<XmlDocument>();
        // Taken from the document's own pool, so the text lives exactly as long as the nodes
        // pointing into it. Moving the unique_ptr later does not move the document, and the buffer
        // stays valid.
        buffer = document->allocate_string(nullptr, static_cast<size_t>(size) + 1);
    }
    catch (const std::bad_alloc&)
    {
        logPrint(ERROR, "%s: Out of memory reading '%s' (%llu bytes).", "loadXmlFromFile",
                 file.getFullPath().c_str(), static_cast<unsigned long long>(size));
        return nullptr;
    }
    const uint64_t read = stream->readBytes(buffer, size);
    if (read == 0)
        return nullptr;
    // Ends the text at the bytes really read, not at the size asked for, so a short read leaves no
    // uninitialised bytes for the parser.
    buffer[read] = '\0';
    document = parseInPlace(std::move(document), buffer, static_cast<size_t>(read), "loadXmlFromFile",
                            file.getFullPath(), true);
    if (!document)
        return nullptr;
    // Input with only white space or comments parses without error but yields no nodes. Callers
    // can therefore use first_node() of a returned document unchecked.
    if (!document->first_node())
    {
        logPrint(ERROR, "%s: Document does not have nodes '%s'.", "loadXmlFromFile", file.getFullPath().c_str());
        return nullptr;
    }
    if (removeVersionElement)
        removeVersion(*document);
    return document;
}

XmlDocumentPtr XmlUtils::loadXmlFromString(const std::string& text, bool removeVersionElement)
{
    if (text.empty())
        return nullptr;
    if (text.size() > maxDocumentBytes)
    {
        logPrint(ERROR, "%s: Document has %llu bytes, more than the %llu allowed, refusing to load it.",
                 "loadXmlFromString", static_cast<unsigned long long>(text.size()),
                 static_cast<unsigned long long>(maxDocumentBytes));
        return nullptr;
    }
    std::unique_ptr<XmlDocument> document;
    char* buffer = nullptr;
    try
    {
        document = std::make_unique<XmlDocument>();
        // The parser writes into its input, so the caller's const text has to be copied.
        buffer = copyText(*document, text.data(), text.size());
    }
    catch (const std::bad_alloc&)
    {
        logPrint(ERROR, "%s: Out of memory reading a document of %zu bytes.", "loadXmlFromString", text.size());
        return nullptr;
    }
    document = parseInPlace(std::move(document), buffer, text.size(), "loadXmlFromString",
                            "of " + std::to_string(text.size()) + " bytes", false);
    if (!document)
        return nullptr;
    if (!document->first_node())
    {
        // The text may be large or private: only its length and a short start go to the log.
        logPrint(ERROR, "%s: Document does not have nodes (%zu bytes, starting '%s').", "loadXmlFromString",
                 text.size(), logPrefix(text).c_str());
        return nullptr;
    }
    if (removeVersionElement)
        removeVersion(*document);
    return document;
}

// The node passed on is valid only during the call; the document is destroyed on return. True
// means the document was loaded, even if the function is empty.
bool XmlUtils::loadXmlFromFileWith(const File& file, const std::function<void(const XmlNode*)>& function)
{
    XmlDocumentPtr document = loadXmlFromFile(file, true);
    if (!document)
        return false;
    // Calling an empty std::function would throw.
    if (function)
        function(document->first_node());
    return true;
}

// True says that the document was loaded, not that the object accepted it: readState returns
// nothing. The nodes are gone afterwards, so the object must not keep pointers to them.
bool XmlUtils::loadXmlFromFile(const File& file, XmlCapable& object)
{
    XmlDocumentPtr document = loadXmlFromFile(file, true);
    if (!document)
        return false;
    object.readState(document->first_node(), false);
    return true;
}

bool XmlUtils::loadXmlFromString(const std::string& text, XmlCapable& object)
{
    XmlDocumentPtr document = loadXmlFromString(text, true);
    if (!document)
        return false;
    object.readState(document->first_node(), false);
    return true;
}

// Compares the printed text, so the order of attributes and children matters. Two null nodes are
// equal.
bool XmlUtils::compareNodes(const XmlNode* a, const XmlNode* b)
{
    return nodeToString(a) == nodeToString(b);
}

// Works on copies, so both arguments keep their children. Only direct children are left out, and
// each entry in names removes at most the first match on each side: to drop two children called
// "a", list "a" twice.
bool XmlUtils::compareNodesIgnoreChildElements(const XmlNode* a, const XmlNode* b, const std::vector<std::string>& names)
{
    // The pool carries a 64 KB buffer of its own: kept off the caller's stack.
    auto scratch = std::make_unique<XmlPool>();
    XmlNode* copyA = copyNode(*scratch, a);
    XmlNode* copyB = copyNode(*scratch, b);
    for (const std::string& name : names)
    {
        for (XmlNode* copy : { copyA, copyB })
        {
            if (!copy)
                continue;
            for (XmlNode* child = copy->first_node(); child; child = child->next_sibling())
            {
                if (child->type() == rapidxml::node_element && child->name_size() == name.size() &&
                    std::memcmp(child->name(), name.data(), name.size()) == 0)
                {
                    copy->remove_node(child);
                    // The removed child has no parent any more, so the loop must not ask it for
                    // its next sibling.
                    break;
                }
            }
        }
    }
    return nodeToString(copyA) == nodeToString(copyB);
}

// Returns the first match in document order, still owned by the tree: "item" finds "item2" as well
// as "items". Text nodes have empty names, so only an empty prefix can match them.
XmlNode* XmlUtils::findChildNodeStartingWith(const XmlNode* node, const std::string& prefix)
{
    if (!node)
        return nullptr;
    for (XmlNode* child = node->first_node(); child; child = child->next_sibling())
    {
        if (child->name_size() >= prefix.size() && std::memcmp(child->name(), prefix.data(), prefix.size()) == 0)
            return child;
    }
    return nullptr;
}

} // namespace zk
