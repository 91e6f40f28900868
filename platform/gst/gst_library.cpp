/*
 * Fills one table of GStreamer, GObject and GLib function pointers from libraries opened at run
 * time, and hands out a pointer to it. The first call of library() runs open(), which opens the
 * libraries and then has resolveAll look up each entry by its exported name. The outcome is all or
 * nothing: the caller gets a complete table or null. Either result is kept for the rest of the
 * process, so later calls only return the stored pointer.
 */
#include "platform/gst/gst_library.h"

#include "platform/common/system_libraries.h"

namespace {

// The chain stops at the first name not found and leaves the later entries null, so the table may
// be used only when this returns true.
bool resolveAll(const platform::SystemLibraries& libraries, gst::Library& f) {
    return libraries.resolve(f.init_check, "gst_init_check") &&
           libraries.resolve(f.pb_utils_init, "gst_pb_utils_init") &&
           libraries.resolve(f.element_factory_make, "gst_element_factory_make") &&
           libraries.resolve(f.element_factory_find, "gst_element_factory_find") &&
           libraries.resolve(f.element_get_factory, "gst_element_get_factory") &&
           libraries.resolve(f.element_set_state, "gst_element_set_state") &&
           libraries.resolve(f.element_get_bus, "gst_element_get_bus") &&
           libraries.resolve(f.element_get_static_pad, "gst_element_get_static_pad") &&
           libraries.resolve(f.plugin_feature_load, "gst_plugin_feature_load") &&
           libraries.resolve(f.object_ref_sink, "gst_object_ref_sink") &&
           libraries.resolve(f.object_unref, "gst_object_unref") &&
           libraries.resolve(f.mini_object_unref, "gst_mini_object_unref") &&
           libraries.resolve(f.bus_set_sync_handler, "gst_bus_set_sync_handler") &&
           libraries.resolve(f.pad_get_current_caps, "gst_pad_get_current_caps") &&
           libraries.resolve(f.caps_get_structure, "gst_caps_get_structure") &&
           libraries.resolve(f.structure_get_int, "gst_structure_get_int") &&
           libraries.resolve(f.parse_bin_from_description, "gst_parse_bin_from_description") &&
           libraries.resolve(f.filename_to_uri, "gst_filename_to_uri") &&
           libraries.resolve(f.is_missing_plugin_message, "gst_is_missing_plugin_message") &&
           libraries.resolve(f.missing_plugin_message_get_description,
                             "gst_missing_plugin_message_get_description") &&
           libraries.resolve(f.is_video_overlay_prepare_window_handle_message,
                             "gst_is_video_overlay_prepare_window_handle_message") &&
           libraries.resolve(f.video_overlay_set_window_handle, "gst_video_overlay_set_window_handle") &&
           libraries.resolve(f.object_set, "g_object_set") &&
           libraries.resolve(f.signal_connect_data, "g_signal_connect_data") &&
           libraries.resolve(f.free, "g_free") && libraries.resolve(f.error_free, "g_error_free") &&
           libraries.resolve(f.file_test, "g_file_test");
}

const gst::Library* open() {
    // Static, because the pointer returned below must stay valid after this call ends.
    static gst::Library functions{};
    platform::SystemLibraries libraries;
    // The sonames of the versions the headers are from; between them and the
    // libraries they need (GObject, GLib) every function of the table is
    // found. Libraries without one of them are not the ones the player was
    // built for.
    if (!libraries.open({"libgstreamer-1.0.so.0", "libgstpbutils-1.0.so.0", "libgstvideo-1.0.so.0"}) ||
        !resolveAll(libraries, functions)) {
        // The table may be partly filled by now, so the caller gets null rather than its address.
        libraries.close();
        return nullptr;
    }
    return &functions;
}

} // namespace

const gst::Library* gst::library() {
    // The initialiser runs once, even when several threads arrive together. A null is stored too,
    // so a failed opening is not tried again.
    static const Library* const opened = open();
    return opened;
}
