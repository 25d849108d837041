// The folder tree of the directory manager.
#include "vfs/dm_path.h"

#include "vfs/live_instances.h"

namespace xan {
XAN_IMPLEMENT_CLASS(TDMPath)
XAN_IMPLEMENT_CLASS(TDirectoryManagerXFile)
XAN_IMPLEMENT_CLASS(TTaskHistoryDMPath)
XAN_IMPLEMENT_CLASS(TDirectoryManagerData)

TDMPath::TDMPath(TDMPath* parent, std::string_view name)
    : parent_(parent),
      name_(name),
      full_path_(parent == nullptr ? std::string() : parent->ShortPath() + name_ + "\\") {}

// The "XanLog" child is owned here: created with the node and freed in DestroyContent before the
// inherited teardown.
TTaskHistoryDMPath::TTaskHistoryDMPath(TDMPath* parent, std::string_view name)
    : TDMPath(parent, name), xan_log_(new TDMPath(this, "XanLog")) {}

void TTaskHistoryDMPath::DestroyContent() {
  ::xan::FreeObject(xan_log_);
  xan_log_ = nullptr;
  inherited::DestroyContent();
}

// Each node is recorded in creation order, so a parent always comes before its children.
template <class Node>
Node* TDirectoryManagerData::Make(TDMPath* parent, std::string_view name) {
  auto* node = new Node(parent, name);
  folders_.push_back(node);
  return node;
}

// Members initialize in declaration order, not list order, so each parent (data_, data_light_,
// global_param_) must be declared before the nodes made under it.
TDirectoryManagerData::TDirectoryManagerData(std::string_view root)
    : TDMPath(nullptr, root),
      data_(Make(this, "Data")),
      data_light_(Make(this, "DataLight")),
      im_texture_(Make(data_, "IMTexture")),
      rm_texture2_(Make(data_, "RMTexture2")),
      forms_(Make(data_, "Forms")),
      cartes_(Make(data_, "Cartes")),
      cache_frame_x_(Make(this, "CacheFrameX")),
      x_files3_(Make<TDirectoryManagerXFile>(data_, "XFiles3")),
      task_history_(Make<TTaskHistoryDMPath>(this, "TaskHistory")),
      game_world_save_(Make(this, "GameWorldSave")),
      global_param_(Make(data_light_, "GlobalParam")),
      son_global_param_(Make(global_param_, "Son")),
      son_data_(Make(data_, "Son")),
      save_(Make(this, "Save")),
      ressource_list_(Make(data_, "RessourceList")) {
  // Joined after every node is built, so Instance never returns a half-built tree.
  LiveInstancesOf<TDirectoryManagerData>().Join(this);
}

TDirectoryManagerData* TDirectoryManagerData::Instance() {
  return LiveInstancesOf<TDirectoryManagerData>().Latest();
}

void TDirectoryManagerData::DestroyContent() {
  // Leaves the live list first, so Instance no longer returns this tree while its nodes are freed.
  LiveInstancesOf<TDirectoryManagerData>().Leave(this);
  // Children first, so no node outlives its parent.
  for (auto node = folders_.rbegin(); node != folders_.rend(); ++node) ::xan::FreeObject(*node);
  folders_.clear();
  inherited::DestroyContent();
}

}  // namespace xan
