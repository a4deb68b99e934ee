#include "lib/engine/pipeline_driver/driver_text.h"

#include <gtest/gtest.h>

namespace pipeline_driver {
namespace {

TEST(MaskSecrets, HidesEveryOccurrenceOfEveryKey) {
  EXPECT_EQ(mask_secrets("401 for sk-abc and sk-abc", {"sk-abc"}), "401 for *** and ***");
  // The longer key is masked whole even when a shorter one is part of it.
  EXPECT_EQ(mask_secrets("key sk-abcdef", {"sk-abc", "sk-abcdef"}), "key ***");
  EXPECT_EQ(mask_secrets("nothing here", {"", "zz"}), "nothing here");
  // A key that the mask itself would spell again does not loop.
  EXPECT_EQ(mask_secrets("a*b", {"*"}), "a***b");
}

}  // namespace
}  // namespace pipeline_driver
