// Product data files of the benchmarks: products shaped as collected ones
// are stored, in a day file made once per size in the scratch folder.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_scratch.h"
#include "runtime/files.h"
#include "runtime/recorddb.h"
#include "store/product_record.h"

namespace bench_products {

// Product `number` as a collected one is stored: a twelve-entry SKU map,
// five main and ten detail pictures, properties and a description (about
// 3 KB a record, like a real day file).
inline std::vector<std::string> product(int number) {
  const std::string P = "*M*-*FG3*", E = "*M*-*FG2*";
  std::vector<std::string> f(lark::kProductFieldCount, " ");
  const std::string n = std::to_string(number);
  const auto pictures = [&](const char* kind, int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
      list += (i ? E : "") + "https://img.example.com/imgextra/i" + std::to_string(i % 4) + "/2208/" + kind +
              n + "_" + std::to_string(i) + ".jpg";
    return list;
  };
  std::string map;
  const char* colours[] = {"黑色", "白色", "杏色", "藏青色"};
  const char* sizes[] = {"S", "M", "L"};
  for (const char* colour : colours)
    for (const char* size : sizes)
      map += (map.empty() ? "" : E) + "4" + n + P + colour + P + size + P + "0" + P + "59.00" + P + "69.00" +
             P + "200" + P + "LY-" + n + P + "1";
  f[0] = n;
  f[1] = "0";
  f[2] = "未发布";
  f[3] = "2024春季新款女装韩版宽松百搭长袖连衣裙显瘦气质中长款" + n;
  f[4] = std::string(12, ' ') + "春季新款连衣裙，面料柔软亲肤，版型宽松显瘦，适合日常通勤与约会穿着。" + n;
  f[5] = "LY-" + n;
  f[6] = "59.00";
  f[7] = "69.00";
  f[8] = "黑色" + E + "白色" + E + "杏色" + E + "藏青色";
  f[9] = "S" + E + "M" + E + "L";
  f[10] = map;
  f[11] =
      "品牌:其他|风格:通勤|袖长:长袖|裙长:中长裙|领型:圆领|腰型:高腰|图案:纯色|面料:棉|适用年龄:25-29周岁";
  f[12] = pictures("main", 5);
  f[15] = pictures("detail", 10);
  f[23] = "299.00";
  f[24] = "女装/女士精品-连衣裙|连衣裙|50000436|12";
  f[27] = "https://item.taobao.com/item.htm?id=6" + n;
  f[28] = "默认运费模板|123456|1";
  f[52] = "2400";
  f[53] = "1710465903000";
  return f;
}

// The day file of `count` products numbered 1 to `count` in `folder` of the
// scratch folder, made once per size in one transaction. It is made under a
// name of this run's own and moved into place whole: a run started beside
// one still making it would otherwise find the file there and read it half made.
inline std::string day_file(int count, std::string_view folder) {
  const std::string path = bench_scratch::path("products-" + std::to_string(count) + ".dat", folder);
  if (rt::file_exists(path)) return path;
  const std::string made = path + ".made" + std::to_string(::getpid());
  rt::delete_file(made);
  lark::create_product_data_file(made);
  rt::RecordDb db;
  db.open(made, lark::product_table_password());
  db.begin();
  for (int i = 1; i <= count; ++i) db.append(product(i));
  db.set_counter(count);
  db.commit();
  db.close();
  rt::recorddb_release(made);
  // Another run may have moved its own in meanwhile: the two hold the same.
  if (!rt::move_file(made, path)) rt::delete_file(made);
  return path;
}

}  // namespace bench_products
