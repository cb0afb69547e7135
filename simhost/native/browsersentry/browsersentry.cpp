// Browser watcher plugin: the robot only loads it.
#define PLUGIN_API extern "C" __attribute__((visibility("default")))

PLUGIN_API int SentryVersion(void) { return 1; }
