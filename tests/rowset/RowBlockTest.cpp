#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rowset/RowBlock.h"

using namespace iqo;

namespace {

// Pieces appended and written into room, across growths from several first capacities: the
// text is every piece in order, and clearing keeps the room for the next block.
TEST(RowBlockTest, HoldsEveryPieceAcrossGrowth) {
    const std::vector<std::string> pieces{"\r    <z:row", " ID='", std::string(1000, 'x'), "", "' />",
                                          std::string(70000, 'y'), "z"};
    for (const size_t capacity : {size_t{0}, size_t{1}, size_t{5}, size_t{64}, size_t{1} << 20}) {
        for (const bool inRoom : {false, true}) {
            TRowBlock block(capacity);
            std::string expected;
            for (int round = 0; round < 2; ++round) {
                block.Clear();
                expected.clear();
                for (const std::string& piece : pieces) {
                    if (inRoom) {
                        // More room than is used, as the number forms ask for.
                        char* p = block.Room(piece.size() + 48);
                        std::memcpy(p, piece.data(), piece.size());
                        block.Commit(p + piece.size());
                    } else {
                        block.Append(piece);
                    }
                    expected += piece;
                    ASSERT_EQ(block.Size(), expected.size()) << capacity;
                }
                EXPECT_EQ(block.Text(), expected) << "capacity " << capacity << (inRoom ? " in room" : " appended");
            }
        }
    }
}

}  // namespace
