#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "hs/testing/temp_root.h"

// Outside C programs link the directory by these names.
TEST(PerdirExports, EveryOperationIsInTheSharedObject) {
  std::string so = hs::testing::binaryDir() + "/lib/lib5347.so";
  void* h = dlopen(so.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char* name : {"gDir_initVarStruct",
                           "gDir_getVarPointer",
                           "gDir_releaseVarPointer",
                           "gDir_delete_all",
                           "gDir_get_status",
                           "perdir_add_entry",
                           "perdir_delete_entry",
                           "perdir_update_personal_name",
                           "perdir_update_phone_number",
                           "perdir_update_default_phone_item",
                           "perdir_update_display_phone_item",
                           "perdir_get_display_phone_item",
                           "perdir_update_street_addr",
                           "perdir_update_email_addr",
                           "perdir_update_im_addr",
                           "perdir_get_info_by_item_id",
                           "perdir_get_info_by_phone",
                           "perdir_get_sorted_item",
                           "perdir_get_count_sorted_item",
                           "perdir_initDisplayPhoneNumbers",
                           "spddial_add_entry",
                           "spddial_delete_entry",
                           "spddial_get_entry",
                           "spddial_getnext_entry",
                           "spddial_walk_list",
                           "get_uuid_str",
                           "perdir_export",
                           "perdir_export_to_file",
                           "perdir_import",
                           "perdir_import_from_file",
                           "perdir_import_new_rec",
                           "perdir_strcpy_to_xml_text_format",
                           "perdir_strcpy_to_xml_str",
                           "perdir_strcat_to_xml_str",
                           "perdir_strcpy_from_xml_str",
                           "perdir_strcat_from_xml_str",
                           "gDir_syncPerDir",
                           "perdir_flush_to_flash",
                           "perdir_search_multi_fields",
                           "perdir_search_by_names",
                           "perdir_get_info_by_name",
                           "gDir_update_keypad_chart",
                           "perdir_find_duplicate_name",
                           "perdir_check_valid_utf_8",
                           "gDir_CSV_Names",
                           "gDir_Keypad_Char"})
    EXPECT_NE(dlsym(h, name), nullptr) << name;
  dlclose(h);
}
