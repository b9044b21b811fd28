// A small XML writer that writes as it goes: elements, attributes and text, indented by two spaces,
// one element a line, escaped as XML 1.0 needs. An element with no content closes as "<name ... />",
// one with text only holds it on its own line ("<name>text</name>").
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli::exporting {

class CXmlWriter {
public:
    explicit CXmlWriter(std::ostream& out) : out_(&out) {}
    // A writer of a piece of a document that another writer writes: its elements are children of
    // that one's element at depth depth, whose content they are (see Children). What it writes it
    // keeps, for Written.
    // It writes into buffer, emptied first, whose room is kept; Take gives it back.
    CXmlWriter(std::size_t depth, std::string buffer) : depth_(depth), buffer_(std::move(buffer)) {
        buffer_.clear();
    }
    CXmlWriter(const CXmlWriter&) = delete;
    CXmlWriter& operator=(const CXmlWriter&) = delete;

    // <?xml version="1.0" encoding="UTF-8"?>, before the first element.
    void Declaration();
    // Opens an element inside the one open; attributes follow, then its content, then End.
    void Start(const char* name);
    // An attribute of the element just started, before its content. The value is escaped: &, <, "
    // and control characters (as &#NN;).
    void Attribute(const char* name, std::string_view value);
    // The element's text, its only content; &, <, > and control characters other than tab, line feed
    // and carriage return are escaped.
    void Text(std::string_view text);
    // Closes the element opened last.
    void End();
    // Closes every element still open and hands what is written to the stream.
    void Finish();
    // The element opened last gets children written by other writers, at the depth of the elements
    // open: its start tag is closed and what is written goes to the stream, for theirs to follow.
    void Children();
    std::size_t Depth() const { return open_.size(); }
    // What a writer of a piece has written.
    std::string Take() { return std::move(buffer_); }

private:
    void CloseStartTag();
    void Indent(std::size_t depth);
    void Escape(std::string_view text, bool attribute);
    void FlushIfFull();

    struct Open {
        const char* name;
        bool content; // children or text were written
        bool text;
    };
    std::ostream* out_ = nullptr; // null for a piece
    std::size_t depth_ = 0;       // of the piece's first elements
    std::string buffer_;
    std::vector<Open> open_;
    bool tagOpen_ = false; // the start tag of the element opened last still takes attributes
};

} // namespace cli::exporting
