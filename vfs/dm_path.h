// The tree of well-known data folders: each node knows its path relative to
// the data root (the Cartes folder is Data\Cartes\), a node without parent
// stands for the root itself and has an empty path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/xan_object.h"

namespace xan {

class TDMPath : public TSuperXanObject {
  XAN_CLASS(TDMPath, TSuperXanObject)

 public:
  // The parent is not owned. Full path: the parent's + name + "\"; empty
  // without a parent.
  explicit TDMPath(TDMPath* parent = nullptr, std::string_view name = {});

  TDMPath* Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  const std::string& ShortPath() const { return full_path_; }

  XAN_PUBLISHED(TDMPath) { return {XanProp<&TDMPath::ShortPath, nullptr>("ShortPath")}; }

 private:
  TDMPath* parent_;
  std::string name_;
  std::string full_path_;
};

// The folder of generated X files.
class TDirectoryManagerXFile : public TDMPath {
  XAN_CLASS(TDirectoryManagerXFile, TDMPath)

 public:
  using TDMPath::TDMPath;
};

// The task history folder, with its XanLog child.
class TTaskHistoryDMPath : public TDMPath {
  XAN_CLASS(TTaskHistoryDMPath, TDMPath)

 public:
  explicit TTaskHistoryDMPath(TDMPath* parent = nullptr, std::string_view name = "TaskHistory");
  TDMPath* XanLog() const { return xan_log_; }
  void DestroyContent() override;

 private:
  TDMPath* xan_log_;
};

// The well-known folders, all built at once. The latest one built and not
// given up is the process-wide folder tree.
class TDirectoryManagerData : public TDMPath {
  XAN_CLASS(TDirectoryManagerData, TDMPath)

 public:
  // The tree's own node is named after the data root and has no parent.
  explicit TDirectoryManagerData(std::string_view root = {});
  static TDirectoryManagerData* Instance();

  TDMPath* Data() const { return data_; }
  TDMPath* DataLight() const { return data_light_; }
  TDMPath* IMTexture() const { return im_texture_; }
  TDMPath* RMTexture2() const { return rm_texture2_; }
  TDMPath* Forms() const { return forms_; }
  TDMPath* Cartes() const { return cartes_; }
  TDMPath* CacheFrameX() const { return cache_frame_x_; }
  TDirectoryManagerXFile* XFiles3() const { return x_files3_; }
  TTaskHistoryDMPath* TaskHistory() const { return task_history_; }
  TDMPath* GameWorldSave() const { return game_world_save_; }
  TDMPath* GlobalParam() const { return global_param_; }
  TDMPath* SonGlobalParam() const { return son_global_param_; }
  TDMPath* SonData() const { return son_data_; }
  TDMPath* Save() const { return save_; }
  TDMPath* RessourceList() const { return ressource_list_; }
  // Every folder in the order it was built.
  const std::vector<TDMPath*>& Folders() const { return folders_; }

  void DestroyContent() override;

 private:
  template <class Node = TDMPath>
  Node* Make(TDMPath* parent, std::string_view name);

  std::vector<TDMPath*> folders_;  // owned
  TDMPath* data_;
  TDMPath* data_light_;
  TDMPath* im_texture_;
  TDMPath* rm_texture2_;
  TDMPath* forms_;
  TDMPath* cartes_;
  TDMPath* cache_frame_x_;
  TDirectoryManagerXFile* x_files3_;
  TTaskHistoryDMPath* task_history_;
  TDMPath* game_world_save_;
  TDMPath* global_param_;
  TDMPath* son_global_param_;
  TDMPath* son_data_;
  TDMPath* save_;
  TDMPath* ressource_list_;
};

}  // namespace xan
