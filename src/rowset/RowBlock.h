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
    // It points into its own text.
    TRowBlock(const TRowBlock&) = delete;
    TRowBlock& operator=(const TRowBlock&) = delete;

    // At least n free bytes at the end of the text; valid until the next Room or append.
    char* Room(size_t n) {
        if (static_cast<size_t>(FLimit - FEnd) < n) Grow(n);
        return FEnd;
    }
    // Takes what was written at Room up to end into the text.
    void Commit(char* end) { FEnd = end; }
    // Named as std::string's, so that a text form serves both.
    void append(const char* text, size_t n) {
        std::memcpy(Room(n), text, n);
        FEnd += n;
    }
    void Append(std::string_view text) { append(text.data(), text.size()); }
    void Append(const TRowPiece& piece) {
        if (piece.Size() > TRowPiece::kShort) {
            append(piece.Data(), piece.Size());
        } else {
            std::memcpy(Room(TRowPiece::kShort), piece.Data(), TRowPiece::kShort);
            FEnd += piece.Size();
        }
    }

    std::string_view Text() const { return {FText.data(), Size()}; }
    size_t Size() const { return static_cast<size_t>(FEnd - FText.data()); }
    void Clear() { FEnd = FText.data(); }

private:
    void Grow(size_t n);

    std::string FText;  // all of it is room: its size is the capacity
    char* FEnd;         // the end of the text
    char* FLimit;       // the end of the room
};

}  // namespace iqo
