#pragma once
// A small tmpfs of the test's own, mounted on a fresh folder, so that a full disk is real and
// touches no other test. Needs root or CAP_SYS_ADMIN; without them Mount() says why and the
// test skips.
#include <QString>
#include <memory>

class QTemporaryDir;

namespace tavolux::test {

class SmallTmpfs {
 public:
  SmallTmpfs();
  ~SmallTmpfs();  // unmounts and removes the folder
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Mounts `sizeKiB` on a new folder named after `name`. False with the reason in *why.
  bool Mount(const QString& name, int sizeKiB, QString* why);
  QString Path() const { return folder_; }
  // Fills the file system to the last byte with a file "filler"; RemoveFiller frees it again.
  void Fill();
  void RemoveFiller();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;
  bool mounted_ = false;
};

}  // namespace tavolux::test
