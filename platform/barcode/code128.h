#pragma once
// The symbol table of Code 128 (ISO/IEC 15417): the widths of the bars and
// spaces of every symbol value, as modules, bar first.

namespace platform::barcode {

constexpr int kCode128StartB = 104;
constexpr int kCode128Stop = 106;
// The check symbol is the weighted sum modulo this.
constexpr int kCode128Modulus = 103;

// Six digits "1" to "4" for the values 0 to 105, seven for the stop (106);
// null for any other value.
const char* Code128Pattern(int value);

}  // namespace platform::barcode
