// Rows of the main product list as the list shows them, for the benchmarks
// that fill it: one product's cells, its key numbered by the row.
#pragma once

#include <string>
#include <vector>

#include "store/main_list.h"

namespace bench_list_rows {

inline lark::TextArray row_cells(int i) {
  return {"",
          "未发布",
          "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款",
          "299.00",
          "2024春季新款女装韩版宽松百搭长袖连衣裙",
          "59.00-69.00",
          "89.00-99.00",
          "3200",
          "LY-20240315",
          "黑色,白色,杏色,藏青色",
          "S,M,L,XL",
          "女装/女士精品-连衣裙|连衣裙|50000436|12",
          "默认运费模板|123456|1",
          "/data/goods/20240315_商品数据.dat---" + std::to_string(i + 1)};
}

// The cells of the first `count` rows.
inline std::vector<lark::TextArray> rows(int count) {
  std::vector<lark::TextArray> all;
  all.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) all.push_back(row_cells(i));
  return all;
}

}  // namespace bench_list_rows
