/*
 * Copies an entry field by field through the accessors a transport's callers use, so a comparison
 * covers what those return, and supplies the text GoogleTest prints when two entries differ.
 */
#pragma once
// A transport's listing entry read back through its accessors, and printed readably in failures:
// the listing tests compare whole entries.
#include <gtest/gtest.h>

#include <ostream>

#include "engine/transports/BaseTransport.h"

inline TransportListingItem ListedEntry(TBaseTransport& t, int32_t i) {
  // A field not copied here keeps its default, and a comparison would then miss what the transport
  // reports for it.
  TransportListingItem got;
  got.name = t.ListingItemName(i);
  got.is_dir = t.ListingItemIsDir(i);
  got.kind_unknown = t.ListingItemKindUnknown(i);
  got.is_link = t.ListingItemIsLink(i);
  got.special = t.ListingItemSpecial(i);
  got.size = t.ListingItemSize(i);
  got.size_approximate = t.ListingItemSizeApproximate(i);
  got.time = t.ListingItemTime(i);
  got.date_only = t.ListingItemDateOnly(i);
  got.zone_unknown = t.ListingItemZoneUnknown(i);
  got.permissions = t.ListingItemPermissions(i);
  return got;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TransportListingItem. Flags appear only when set.
inline void PrintTo(const TransportListingItem& i, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(i.name) << (i.is_dir ? " dir" : "") << (i.kind_unknown ? " kind-unknown" : "")
       << (i.is_link ? " link" : "") << (i.special ? " special" : "") << " size " << i.size
       << (i.size_approximate ? "~" : "") << " time " << i.time.Value() << (i.date_only ? " date-only" : "")
       << (i.zone_unknown ? " zone-unknown" : "") << " \"" << i.permissions << "\"}";
}
