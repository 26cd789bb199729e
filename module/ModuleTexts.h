#ifndef TARNPCX_MODULE_TEXTS_H
#define TARNPCX_MODULE_TEXTS_H

// Constant texts the module hands out; they live as long as the module.
extern const char kModuleServiceName[];
extern const char kModuleReaderName[];
extern const char kFormatName[];
extern const char kFormatDescription[];
extern const char* const kFormatExtensions[];
extern const char kCopyrightNotice[];

#endif
