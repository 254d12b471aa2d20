#pragma once

// The structure check of version 5 MAT files, made before the MAT library reads anything from
// a file: the library reads a variable whose data falls short of its dimensions without
// noticing, taking the following bytes of the file (another variable's among them) or leaving
// the rest of its buffer undefined.

#include <QString>

#include <cstdint>

namespace matlab {

// UTF-8 takes one to four bytes per character.
constexpr std::uint64_t kMaxUtf8Bytes = 4;

// Every top-level element lies wholly inside the file, and every numeric or text matrix holds
// exactly the data its dimensions announce inside its own element (compressed elements are
// inflated as a stream). Other kinds of variable are not looked into. elements, when given,
// receives the number of top-level elements.
bool ElementsAreWhole(const QString& path, qint64* elements = nullptr);

} // namespace matlab
