#include "StreamWriter.h"

#include "platform/CodePage.h"

namespace iqo {

void StreamWriter::Write(std::string_view value) {
    const size_t good = WellFormedUtf8Length(value);
    if (good == value.size()) {
        FOutput.Write(value);
        return;
    }
    FRepaired.assign(value.substr(0, good));
    AppendSanitizedUtf8(FRepaired, value.substr(good));
    FOutput.Write(FRepaired);
}

void StreamWriter::WriteLine(std::string_view value) {
    Write(value);
    FOutput.Write("\r\n");
}

}  // namespace iqo
