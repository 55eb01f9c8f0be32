#include "datafiles/layout_guess.h"

#include <gtest/gtest.h>

namespace bbs {
namespace {

TEST(LayoutGuess, Placeholder) {}

}  // namespace
}  // namespace bbs
