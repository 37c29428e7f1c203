// The names of the flat list are read through the NamedFindList that
// ensure_named() hands out; a list that may still wait for its names offers
// none of them.
#include "core/model/find_list.h"

namespace qv {

size_t read(FindList& list) {
  size_t n = list.size() + list.ensure_named().name_lower(0).size() + list.ensure_named().ext(0).size();
#if QV_CASE == 1
  n += list.name_lower(0).size();
#elif QV_CASE == 2
  n += list.ext(0).size() + list.start(0);
#elif QV_CASE == 3
  const NamedFindList& named = list;
  n += named.name_lower(0).size();
#endif
  return n;
}

}  // namespace qv

// case 1: name_lower.*(inaccessible|private member)
// case 2: ext.*(inaccessible|private member)
// case 3: (inaccessible|private) base
