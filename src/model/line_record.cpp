#include "model/line_record.h"

namespace driftwell::model {

LineRecord::LineRecord(std::string_view line, const LineFields& fields)
    : line_(line), fields_(fields) {
    // The characters whose lower case is ASCII or more than one character of its own, as a
    // record notes them when it is made.
    specialCase_ = !fields.ascii && (line.find("\xC4\xB0") != std::string_view::npos ||
                                     line.find("\xCE\xA3") != std::string_view::npos ||
                                     line.find("\xE2\x84\xAA") != std::string_view::npos);
}

} // namespace driftwell::model
