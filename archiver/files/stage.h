// A hidden folder of one extraction inside its output folder, for an
// archive whose data is checked only as it is read (the trailer of a gzip
// layer, the checks of xz blocks): what is extracted goes there, and
// appears in the output folder only when the whole archive checked out,
// each name at the top moved in with one rename; otherwise it is removed
// with all it holds. So one decoding pass serves both the check and the
// files, in bounded memory and descriptors, and a damaged archive leaves
// nothing. The run holds a lock on its stage, so that one left by a run
// that was killed is told from a live one's, and removed by the next.
#pragma once

#include <string>

#include "archiver/result_codes.h"

class Stage {
 public:
  Stage() = default;
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Makes the stage in the output folder open at root, first removing the
  // stages that killed runs left there.
  Result Create(int root, std::string* error);
  bool Active() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Whether a name at the top of the output folder goes to the stage: one
  // that the stage holds, or one that the output folder does not.
  bool Takes(const std::string& name) const;

  // Moves every name the stage holds into the output folder, one that was
  // taken there meanwhile failing, and removes the stage.
  Result Publish(std::string* error);

  // Removes the stage with all it holds.
  void Discard();

 private:
  void Close();

  int root_ = -1;
  int fd_ = -1;
  std::string name_;
  // The last name Takes gave, looked up once for the entries below it.
  mutable std::string taken_;
};
