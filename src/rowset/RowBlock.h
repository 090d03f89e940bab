#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace iqo {

// Text that goes into every row, such as " name='": kept padded, so that a short one is
// appended with one copy of a fixed size.
class TRowPiece {
public:
    static constexpr size_t kShort = 32;

    explicit TRowPiece(std::string_view text);

    const char* Data() const { return FText.data(); }
    size_t Size() const { return FSize; }

private:
    std::string FText;  // the text, then zeros up to at least kShort bytes
    size_t FSize;
};

// The text of the rowset writer's rows, built in place: a value is written straight into room
// asked for beforehand (Room, then Commit with the end of what was written), or appended.
class TRowBlock {
public:
    explicit TRowBlock(size_t capacity = 0);

    // At least n free bytes at the end of the text; valid until the next Room or append.
    char* Room(size_t n) {
        if (FText.size() - FSize < n) Grow(n);
        return FText.data() + FSize;
    }
    // Takes what was written at Room up to end into the text.
    void Commit(const char* end) { FSize = static_cast<size_t>(end - FText.data()); }
    // Named as std::string's, so that a text form serves both.
    void append(const char* text, size_t n) {
        std::memcpy(Room(n), text, n);
        FSize += n;
    }
    void Append(std::string_view text) { append(text.data(), text.size()); }
    void Append(const TRowPiece& piece) {
        if (piece.Size() > TRowPiece::kShort) {
            append(piece.Data(), piece.Size());
        } else {
            std::memcpy(Room(TRowPiece::kShort), piece.Data(), TRowPiece::kShort);
            FSize += piece.Size();
        }
    }

    std::string_view Text() const { return {FText.data(), FSize}; }
    size_t Size() const { return FSize; }
    void Clear() { FSize = 0; }

private:
    void Grow(size_t n);

    std::string FText;  // all of it is room: its size is the capacity
    size_t FSize = 0;
};

}  // namespace iqo
