// The JSON output written as the records come: the document's head, then each record as it is
// complete, then the messages and the file list once every file is done. Nothing of a record stays
// in memory after it is written.
#pragma once

#include "cli/convert/Records.h"
#include "cli/output/Output.h"

#include <ostream>
#include <string>
#include <string_view>

namespace cli {

class CJsonWriter {
public:
    // Writes the head: module, units and the opening of the record list.
    CJsonWriter(std::ostream& out, const RunInfo& info);
    CJsonWriter(const CJsonWriter&) = delete;
    CJsonWriter& operator=(const CJsonWriter&) = delete;

    void Write(const Record& record, const std::string& fileName);
    // Closes the record list and writes the messages and the files of the run.
    void Finish(const CRecordTarget& target);

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    void AppendString(std::string_view text);
    void AppendNumber(double value);
    void AppendLine(std::uint32_t line);
    void FlushIfFull();

    std::ostream& out_;
    std::string buffer_;
    bool firstRecord_ = true;
    std::size_t fieldFile_ = 0; // the file whose quoted name fileField_ holds, when that is not empty
    std::string fileField_;
};

} // namespace cli
