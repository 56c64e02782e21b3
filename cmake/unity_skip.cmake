# The sources a unity build compiles alone. Each keeps private helpers (in an
# anonymous namespace or static) under a name another source of its library
# or test program also gives its own: a window's form name and created
# handler, a shared mutex, a test's case table. Grouped, the two would share
# one scope and the compile would stop. (Two overloads of one name would not
# stop it, but would let a call take the other source's: private helpers of
# one library or test program keep names of their own.)
set(larkspan_unity_alone
  collect/item_urls.cpp
  foundation/json_xml_tree_xml.cpp
  images/image_group_window.cpp
  images/raster_image_regions.cpp
  images/raster_image_strokes.cpp
  platform/platform_login_window.cpp
  platform/shop_registration.cpp
  publish/one_click_requests.cpp
  publish/one_click_window.cpp
  publish/publish_one_product.cpp
  shell/notice_window.cpp
  shell/start_window.cpp
  shell/startup_loaders.cpp
  shell/version_check.cpp
  store/data_transfer.cpp
  store/editor_state.cpp
  store/goods_link.cpp
  store/product_intake.cpp
  store/shop_store.cpp
  store/shop_store_key.cpp
  store/shop_store_set_aside.cpp
  tests/collect/item_page_parser_test.cpp
  tests/collect/jd_juanpi_suning_pages_test.cpp
  tests/collect/mogujie_pages_test.cpp
  tests/images/raster_image_ops_test.cpp
  tests/publish/publish_window_test.cpp
  tests/runtime/recorddb_test.cpp
  tests/store/product_intake_test.cpp
)
list(TRANSFORM larkspan_unity_alone PREPEND ${PROJECT_SOURCE_DIR}/)
set(larkspan_unity_dirs runtime foundation store shell collect platform publish images shopscan)
if(LARKSPAN_BUILD_TESTS)
  list(APPEND larkspan_unity_dirs tests)
endif()
foreach(dir IN LISTS larkspan_unity_dirs)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    set_source_files_properties(${larkspan_unity_alone} DIRECTORY ${dir}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
