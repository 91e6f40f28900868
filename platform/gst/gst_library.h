// GStreamer, opened at run time rather than linked.
//
// Linked, GStreamer and GLib would be mapped before ORVEN's first line runs,
// on the path to the first frame; opened here, they are mapped by the thread
// platform::prepareMediaPlayer starts (or by the first graph when nothing was
// prepared), beside the device's creation.
//
// The media player calls GStreamer only through this table. Its casts are
// plain casts here (G_DISABLE_CAST_CHECKS): a checked cast would call the type
// system behind the table's back.
#pragma once

#ifndef G_DISABLE_CAST_CHECKS
#define G_DISABLE_CAST_CHECKS
#endif
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/videooverlay.h>

namespace gst {

// The functions of GStreamer, GObject and GLib the media player calls, with
// the libraries' own types.
struct Library {
    decltype(&gst_init_check) init_check;
    decltype(&gst_pb_utils_init) pb_utils_init;
    decltype(&gst_element_factory_make) element_factory_make;
    decltype(&gst_element_factory_find) element_factory_find;
    decltype(&gst_element_get_factory) element_get_factory;
    decltype(&gst_element_set_state) element_set_state;
    decltype(&gst_element_get_bus) element_get_bus;
    decltype(&gst_element_get_static_pad) element_get_static_pad;
    decltype(&gst_plugin_feature_load) plugin_feature_load;
    decltype(&gst_object_ref_sink) object_ref_sink;
    decltype(&gst_object_unref) object_unref;
    decltype(&gst_mini_object_unref) mini_object_unref;
    decltype(&gst_bus_set_sync_handler) bus_set_sync_handler;
    decltype(&gst_pad_get_current_caps) pad_get_current_caps;
    decltype(&gst_caps_get_structure) caps_get_structure;
    decltype(&gst_structure_get_int) structure_get_int;
    decltype(&gst_parse_bin_from_description) parse_bin_from_description;
    decltype(&gst_filename_to_uri) filename_to_uri;
    decltype(&gst_is_missing_plugin_message) is_missing_plugin_message;
    decltype(&gst_missing_plugin_message_get_description) missing_plugin_message_get_description;
    decltype(&gst_is_video_overlay_prepare_window_handle_message)
        is_video_overlay_prepare_window_handle_message;
    decltype(&gst_video_overlay_set_window_handle) video_overlay_set_window_handle;
    decltype(&g_object_set) object_set;
    decltype(&g_signal_connect_data) signal_connect_data;
    decltype(&g_free) free;
    decltype(&g_error_free) error_free;
    decltype(&g_file_test) file_test;
};

// The libraries, opened by the first call from any thread (the others wait
// for it) and kept open until exit; null when one of them, or one of its
// functions, cannot be found.
const Library* library();

} // namespace gst
