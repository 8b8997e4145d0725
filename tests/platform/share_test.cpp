// Share modes between processes: a forked child holds an open, the parent
// tries its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using platform::Access;
using platform::File;
using platform::OpenOptions;
using platform::Share;

// Both trailing flags are false, so these opens neither create the file nor ask for write locks;
// SetUp has created it already.
OpenOptions opening(Access access, Share share) { return OpenOptions{access, share, false, false}; }

// One row: what the child holds, what the parent then asks for, and the result the parent's open
// must give, 0 or 5.
struct ShareCase {
  const char* what;
  Access heldAccess;
  Share heldShare;
  Access access;
  Share share;
  int expected;
};

// Admission is checked both ways: the held share mode must allow the new access, and the new share
// mode must allow the held access; so a reader denying write is refused while the holder writes,
// but admitted when the holder only reads.
const ShareCase kShareCases[] = {
    {"deny write held: write refused", Access::kReadWrite, Share::kDenyWrite, Access::kReadWrite,
     Share::kDenyNone, 5},
    {"deny write held: write-only refused", Access::kReadWrite, Share::kDenyWrite, Access::kWrite,
     Share::kDenyNone, 5},
    {"deny write held: read admitted", Access::kReadWrite, Share::kDenyWrite, Access::kRead,
     Share::kDenyNone, 0},
    {"deny write held: reader denying write refused (held open writes)", Access::kReadWrite,
     Share::kDenyWrite, Access::kRead, Share::kDenyWrite, 5},
    {"read-only deny write held: reader denying write admitted", Access::kRead, Share::kDenyWrite,
     Access::kRead, Share::kDenyWrite, 0},
    {"deny all held: read refused", Access::kRead, Share::kDenyAll, Access::kRead, Share::kDenyNone,
     5},
    {"deny all held: write refused", Access::kRead, Share::kDenyAll, Access::kWrite,
     Share::kDenyNone, 5},
    {"deny all held: deny all refused", Access::kRead, Share::kDenyAll, Access::kRead,
     Share::kDenyAll, 5},
    {"deny none held: read-write admitted", Access::kReadWrite, Share::kDenyNone,
     Access::kReadWrite, Share::kDenyNone, 0},
    {"deny none held: read admitted", Access::kRead, Share::kDenyNone, Access::kRead,
     Share::kDenyNone, 0},
    {"reader held: deny all refused", Access::kRead, Share::kDenyNone, Access::kReadWrite,
     Share::kDenyAll, 5},
    {"reader held: deny read refused", Access::kRead, Share::kDenyNone, Access::kReadWrite,
     Share::kDenyRead, 5},
    {"reader held: deny write admitted", Access::kRead, Share::kDenyNone, Access::kReadWrite,
     Share::kDenyWrite, 0},
    {"writer held: deny write refused", Access::kWrite, Share::kDenyNone, Access::kRead,
     Share::kDenyWrite, 5},
    {"write-only held: deny read admitted", Access::kWrite, Share::kDenyNone, Access::kRead,
     Share::kDenyRead, 0},
    {"deny read held: read refused", Access::kReadWrite, Share::kDenyRead, Access::kRead,
     Share::kDenyNone, 5},
    {"deny read held: write-only admitted", Access::kReadWrite, Share::kDenyRead, Access::kWrite,
     Share::kDenyNone, 0},
};

class ShareModes : public ::testing::TestWithParam<ShareCase> {
 protected:
  // The creating File closes as SetUp returns, so each case starts from an existing file that no
  // one holds open.
  void SetUp() override {
    path_ = dir_.file("shared");
    File f;
    ASSERT_EQ(f.open(path_, OpenOptions{Access::kReadWrite, Share::kDenyNone, true, false}), 0);
  }
  support::TempDir dir_;
  std::string path_;
};

TEST_P(ShareModes, ForkedHolderDecides) {
  const ShareCase& c = GetParam();
  // The child reports 'O' only once its own open has succeeded; exit code 1 means that open
  // failed, 2 that 'X' did not arrive in time.
  support::ChildProcess child([&](support::ChildChannel& ch) {
    File held;
    if (held.open(path_, opening(c.heldAccess, c.heldShare)) != 0) return 1;
    ch.send('O');
    // Keeping held open until 'X' keeps its share mode in force during the parent's attempt; the
    // time limit bounds the wait if the parent stops early.
    return ch.expect('X', std::chrono::seconds(20)) ? 0 : 2;
  });
  // Waiting for 'O' orders the steps, so the parent's open runs only while the child's open is in
  // place.
  ASSERT_TRUE(child.channel().expect('O', std::chrono::seconds(20)));
  File mine;
  EXPECT_EQ(mine.open(path_, opening(c.access, c.share)), c.expected);
  // A refused open leaves mine closed and an admitted one leaves it open.
  EXPECT_EQ(mine.isOpen(), c.expected == 0);
  // A refusal of sharing is told apart from one of rights.
  EXPECT_EQ(mine.refusedBySharing(), c.expected == 5);
  // Closing mine first means that, once the child exits, no open of either process is left to
  // affect the retry below.
  mine.close();
  ASSERT_TRUE(child.channel().send('X'));
  // wait reaps the child; exit 0 means it held its open and received 'X'.
  const support::ChildStatus status = child.wait();
  EXPECT_TRUE(status.exitedWith(0)) << status.describe();
  // Once the holder has gone, the same open is admitted.
  EXPECT_EQ(mine.open(path_, opening(c.access, c.share)), 0);
  EXPECT_FALSE(mine.refusedBySharing());
}

INSTANTIATE_TEST_SUITE_P(Table, ShareModes, ::testing::ValuesIn(kShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& param) {
                           return "case" + std::to_string(param.index);
                         });

// Share modes are enforced between two File objects of one process, not only across processes.
TEST(ShareModesInProcess, SecondOpenOfSameProcessIsCheckedToo) {
  support::TempDir dir;
  const std::string path = dir.file("f");
  File first;
  ASSERT_EQ(first.open(path, OpenOptions{Access::kReadWrite, Share::kDenyAll, true, false}), 0);
  File second;
  EXPECT_EQ(second.open(path, opening(Access::kRead, Share::kDenyNone)), 5);
  first.close();
  EXPECT_EQ(second.open(path, opening(Access::kRead, Share::kDenyNone)), 0);
  // The refused open leaves no marker behind: a deny-all open still works
  // once the reader is gone.
  File refused;
  // refused asks for deny-all while second still reads, so it gets 5.
  EXPECT_EQ(refused.open(path, opening(Access::kRead, Share::kDenyAll)), 5);
  second.close();
  EXPECT_EQ(refused.open(path, opening(Access::kRead, Share::kDenyAll)), 0);
}

// A program outside the protocol that write-locks a marker keeps out every
// open that must set that marker, for as long as it holds the lock: that is
// a refusal of sharing too.
TEST(ShareModesInProcess, AForeignLockOnAMarkerRefusesBySharing) {
  support::TempDir dir;
  const std::string path = dir.file("f");
  {
    File create;
    ASSERT_EQ(create.open(path, OpenOptions{Access::kReadWrite, Share::kDenyNone, true, false}), 0);
  }
  // Opened directly with the system call, outside File, so this descriptor takes no part in File's
  // protocol.
  const int foreign = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(foreign, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x7FFFFF01;  // the read-access marker
  fl.l_len = 1;
  // F_OFD_SETLK takes an open-file-description lock, owned by this descriptor and not the process,
  // so it conflicts with locks taken through File's own descriptors even within this process.
  ASSERT_EQ(::fcntl(foreign, F_OFD_SETLK, &fl), 0);
  File reader;
  EXPECT_EQ(reader.open(path, opening(Access::kRead, Share::kDenyNone)), 5);
  EXPECT_TRUE(reader.refusedBySharing());
  File writer;
  EXPECT_EQ(writer.open(path, opening(Access::kWrite, Share::kDenyNone)), 0)
      << "an open that does not read sets no read-access marker";
  ::close(foreign);
  // Closing foreign dropped its lock, so the same read open now succeeds.
  EXPECT_EQ(reader.open(path, opening(Access::kRead, Share::kDenyNone)), 0);
  EXPECT_FALSE(reader.refusedBySharing());
}

TEST(ShareModesInProcess, ProgramLocksDoNotDisturbSharing) {
  support::TempDir dir;
  const std::string path = dir.file("f");
  File a;
  // a denies write to others, then takes and drops a lock starting at 0x80000000, which must not
  // release its share-mode markers.
  ASSERT_EQ(a.open(path, OpenOptions{Access::kReadWrite, Share::kDenyWrite, true, false}), 0);
  ASSERT_EQ(a.lock(0x80000000, 1023, platform::LockKind::kExclusive, false), 0);
  ASSERT_EQ(a.unlock(0x80000000, 1023), 0);
  File b;
  // b asks for write, so a's deny-write must still refuse it after that lock came and went.
  EXPECT_EQ(b.open(path, opening(Access::kReadWrite, Share::kDenyNone)), 5);
}

}  // namespace
