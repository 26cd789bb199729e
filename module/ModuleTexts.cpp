// The texts the module hands to hosts, in one place so that the analyzer and
// the entry points give the same wording.
#include "ModuleTexts.h"

#include "ModuleVersion.h"

const char kModuleServiceName[] = "TARN Image File Service";
const char kModuleReaderName[] = "TARN Image File Reader";
const char kFormatName[] = "PCX";
const char kFormatDescription[] = "ZSoft PC Paintbrush Reader";
const char* const kFormatExtensions[] = {"pcx", nullptr};
const char kCopyrightNotice[] =
    "tarnpcxrd " TARNPCX_VERSION_STRING " - PCX reader module for the TARN image file service\n"
    "Copyright (c) 2026 the tarnpcxrd developers. All rights reserved.";
