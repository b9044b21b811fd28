#include "XmlWriter.h"

namespace cli::exporting {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

} // namespace

void CXmlWriter::Declaration() { buffer_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void CXmlWriter::Indent(std::size_t depth) { buffer_.append(2 * (depth_ + depth), ' '); }

void CXmlWriter::CloseStartTag() {
    if (!tagOpen_)
        return;
    tagOpen_ = false;
    buffer_ += '>';
}

void CXmlWriter::Start(const char* name) {
    if (!open_.empty()) {
        Open& parent = open_.back();
        if (!parent.content) {
            CloseStartTag();
            buffer_ += '\n';
        }
        parent.content = true;
    }
    Indent(open_.size());
    buffer_ += '<';
    buffer_ += name;
    open_.push_back(Open{name, false, false});
    tagOpen_ = true;
}

void CXmlWriter::Attribute(const char* name, std::string_view value) {
    buffer_ += ' ';
    buffer_ += name;
    buffer_ += "=\"";
    Escape(value, true);
    buffer_ += '"';
}

void CXmlWriter::Text(std::string_view text) {
    CloseStartTag();
    Escape(text, false);
    if (!open_.empty())
        open_.back().content = open_.back().text = true;
}

void CXmlWriter::End() {
    if (open_.empty())
        return;
    const Open element = open_.back();
    open_.pop_back();
    if (!element.content) {
        tagOpen_ = false;
        buffer_ += " />\n";
    } else {
        if (!element.text)
            Indent(open_.size());
        buffer_ += "</";
        buffer_ += element.name;
        buffer_ += ">\n";
    }
    FlushIfFull();
}

void CXmlWriter::Finish() {
    while (!open_.empty())
        End();
    if (out_ != nullptr) {
        out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
}

void CXmlWriter::Children() {
    if (!open_.empty() && !open_.back().content) {
        CloseStartTag();
        buffer_ += '\n';
        open_.back().content = true;
    }
    if (out_ != nullptr) {
        out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
}

void CXmlWriter::FlushIfFull() {
    if (out_ == nullptr || buffer_.size() < kFlushAt)
        return;
    out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

void CXmlWriter::Escape(std::string_view text, bool attribute) {
    std::size_t plain = 0; // start of the characters not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* entity = nullptr;
        if (c == '&')
            entity = "&amp;";
        else if (c == '<')
            entity = "&lt;";
        else if (c == '>' && !attribute)
            entity = "&gt;";
        else if (c == '"' && attribute)
            entity = "&quot;";
        else if (c >= 0x20 || (!attribute && (c == '\t' || c == '\n' || c == '\r')))
            continue;
        buffer_.append(text.data() + plain, i - plain);
        plain = i + 1;
        if (entity != nullptr) {
            buffer_ += entity;
        } else {
            const char digits[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10),
                                   ';'};
            buffer_.append(digits, sizeof digits);
        }
    }
    buffer_.append(text.data() + plain, text.size() - plain);
}

} // namespace cli::exporting
