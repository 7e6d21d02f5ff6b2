// Cost centres and cost-centre stacks (Note [Cost centres]).
#include "rts/prof.hpp"

#include <mutex>

namespace rts {

namespace {

// Made only under the lock; read without it (entries and stacks are published with release order).
std::mutex& prof_lock() {
  static constinit std::mutex m;
  return m;
}

constinit CostCentre main_cc{1, "MAIN", "MAIN", nullptr, 0, 0, 0, 0, nullptr};
constinit CostCentreStack main_stack{1, &main_cc, nullptr, nullptr, &main_stack, 0,
                                     0, 0,        0,       0,       0,           0};
constinit std::atomic<CostCentre*> cost_centres{&main_cc};
constinit int64_t next_cc_id = 2;   // under the lock
constinit int64_t next_ccs_id = 2;  // under the lock

IndexTable* first_entry(CostCentreStack* s) {
  return std::atomic_ref<IndexTable*>(s->indexTable).load(std::memory_order_acquire);
}

IndexTable* find_entry(CostCentreStack* s, CostCentre* cc) {
  for (IndexTable* e = first_entry(s); e != nullptr; e = e->next)
    if (e->cc == cc) return e;
  return nullptr;
}

}  // namespace

CostCentreStack* main_ccs() { return kProfiling ? &main_stack : nullptr; }

CostCentre* registered_cost_centres() {
  return kProfiling ? cost_centres.load(std::memory_order_acquire) : nullptr;
}

void register_cost_centre(CostCentre* cc) {
  std::lock_guard<std::mutex> lock(prof_lock());
  if (cc->ccID != 0) return;
  cc->ccID = next_cc_id++;
  cc->link = cost_centres.load(std::memory_order_relaxed);
  cost_centres.store(cc, std::memory_order_release);
}

CostCentreStack* push_cost_centre(CostCentreStack* ccs, CostCentre* cc) {
  if (ccs == nullptr) ccs = &main_stack;
  IndexTable* e = find_entry(ccs, cc);
  if (e == nullptr) {
    if (cc->ccID == 0) register_cost_centre(cc);
    std::lock_guard<std::mutex> lock(prof_lock());
    e = find_entry(ccs, cc);  // another thread may have made it meanwhile
    if (e == nullptr) {
      // cc already on the path: lead back to the stack that has it on top (a back edge).
      CostCentreStack* target = nullptr;
      for (CostCentreStack* s = ccs; s != nullptr; s = s->prevStack)
        if (s->cc == cc) {
          target = s;
          break;
        }
      bool back = target != nullptr;
      if (!back)
        target = new CostCentreStack{
            next_ccs_id++, cc, ccs, nullptr, ccs->root, ccs->depth + 1, 0, 0, 0, 0, 0, 0};
      e = new IndexTable{cc, target, ccs->indexTable, back ? 1 : 0, 0};
      std::atomic_ref<IndexTable*>(ccs->indexTable).store(e, std::memory_order_release);
    }
  }
  CostCentreStack* s = e->ccs;
  s->scc_count++;
  return s;
}

}  // namespace rts
