// What clang's analysis of the locks refuses (built with QV_THREAD_SAFETY):
// guarded data without its lock, the shared state's locks out of order, a
// lock taken twice.
#include "core/base/locked.h"
#include "core/model/app_scan.h"
#include "core/monitor/monitor_hist.h"

namespace qv {

struct Counter {
  Mutex mu;
  int n QV_GUARDED_BY(mu) = 0;
  void bump_locked() QV_REQUIRES(mu) { ++n; }
};

int use(AppScan& scan, MonitorHist& hist, Counter& c) {
  int r = 0;
  {
    Held index(scan.scan_index);
    Held find(scan.find_index);
    Held summary(scan.current_summary);
    r += static_cast<int>(index->size() + find->size()) + (*summary ? 1 : 0);
  }
  {
    Held cpu(hist.cpu);
    Held down(hist.download);
    r += static_cast<int>(cpu->size() + down->size());
  }
  {
    MutexLock lock(c.mu);
    c.bump_locked();
    r += c.n;
#if QV_CASE == 2
    lock.unlock();
    r += c.n;
#endif
  }
#if QV_CASE == 1
  r += c.n;
#elif QV_CASE == 3
  c.bump_locked();
#elif QV_CASE == 4
  Held summary(scan.current_summary);
  Held index(scan.scan_index);
#elif QV_CASE == 5
  Held root(scan.scan_root);
  Held index(scan.scan_index);
#elif QV_CASE == 6
  Held down(hist.download);
  Held cpu(hist.cpu);
#elif QV_CASE == 7
  Held staged(scan.staged);
  Held again(scan.staged);
#endif
  return r;
}

}  // namespace qv

// case 1: reading variable 'n' requires holding mutex 'c.mu'
// case 2: reading variable 'n' requires holding mutex 'c.mu'
// case 3: calling function 'bump_locked' requires holding mutex 'c.mu'
// case 4: 'scan_index' must be acquired before 'current_summary'
// case 5: 'scan_index' must be acquired before 'scan_root'
// case 6: 'cpu' must be acquired before 'download'
// case 7: acquiring mutex 'scan.staged' that is already held
