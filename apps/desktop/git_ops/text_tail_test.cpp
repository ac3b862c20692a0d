#include "text_tail.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::git_ops {
namespace {

TEST(TextTail, UrlCredentialsAreDropped) {
  EXPECT_EQ(strip_url_credentials("fatal: unable to access 'https://me:s3cret@host/x.git/': 403"),
            "fatal: unable to access 'https://host/x.git/': 403");
  EXPECT_EQ(strip_url_credentials("ssh://tok@h:22/r and http://a:b@c"), "ssh://h:22/r and http://c");
  EXPECT_EQ(strip_url_credentials("no url here: a@b"), "no url here: a@b");
}

}  // namespace
}  // namespace zelk::desktop::git_ops
