#!/bin/sh
# Seeds for fuzz_platform_answer: the answers the loopback fakes give for
# each reader (its response, its refusal) and the shapes a gateway or a
# cut gives, each with every status and transfer end (the first byte).
set -eu
out=${1:?corpus folder}
mkdir -p "$out"
n=0
for body in '' '<html><body>502 Bad Gateway</body></html>' '{}' '{"result":{"x":1}}' \
            '{"goods_cats_get_response":{"goods_cats_list":[{"cat_id":1,"cat_name":"女装"}]}}' \
            '{"goods_image_upload_response":{"image_url":"https://img.example/1.jpg"}}' \
            '{"goods_add_response":{"goods_id":101,"goods_commit_id":202}}' \
            '{"goods_update_response":{"goods_id":101,"goods_commit_id":202}}' \
            '{"error_response":{"error_code":70031,"error_msg":"调用过于频繁","sub_msg":"稍后再试"}}' \
            '{"error_response":{"error_code":50000,"sub_msg":"店铺已被关闭"}}' \
            '{"error_response":{"error_code":0}}' \
            '{"errorCode":1000000,"result":{"total":1,"goods_list":[{"id":5,"goods_name":"a"}]}}' \
            '{"errorCode":54001,"errorMsg":"会话已过期"}' \
            '{"error_code":1000000,"result":{"total":1,"list":[{"id":7}]}}' \
            '{"error_code":54001,"error_msg":"草稿不存在"}' '{"error_code":"x"}' \
            '{"goods_add_response":{"goods_id":1' '  {"error_response":null}' '[1,2]'; do
  for first in 0 16 32 48 64 65 66 67 68 69 70 71 72 73 74 75; do
    { printf "\\$(printf %03o "$first")"; printf '%s' "$body"; } >"$out/seed_$n"
    n=$((n + 1))
  done
done
