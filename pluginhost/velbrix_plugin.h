/* velbrix plug-in interface: the one binary contract between velbrix and its *.vxm modules.
 * Plain C (also valid C++); only plain records, text pointers and function pointers cross it. */
#ifndef VELBRIX_PLUGIN_H
#define VELBRIX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

/* The platform's standard convention for plain exported functions, in which the caller removes
 * the arguments: cdecl on 32-bit Windows. Every callback and QueryModule use it. */
#if defined(_WIN32)
#define VX_PLUGIN_CALL __cdecl
#else
#define VX_PLUGIN_CALL
#endif

#ifdef __cplusplus
#define VX_PLUGIN_EXTERN_C extern "C"
#else
#define VX_PLUGIN_EXTERN_C
#endif

/* Marks QueryModule as exported by a module. On Windows the host binds it by export ordinal 1,
 * which a module-definition file pins ("QueryModule @1"); elsewhere it is found by its name. */
#if defined(_WIN32)
#define VX_PLUGIN_EXPORT VX_PLUGIN_EXTERN_C __declspec(dllexport)
#else
#define VX_PLUGIN_EXPORT VX_PLUGIN_EXTERN_C __attribute__((visibility("default")))
#endif

/* The name under which non-Windows hosts look the query function up. */
#define VX_PLUGIN_QUERY_NAME "QueryModule"

#ifdef __cplusplus
extern "C" {
#endif

struct PluginInfo;

/* What the save dialog needs for one converter. Lives in the module's memory, unchanged, for as
 * long as the module is loaded; several entries may share one. */
typedef struct SaveFileSpec {
  /* Module-owned NUL-terminated text: the output file's extension without the dot ("bin"). */
  const char *defaultExtension;
  /* Module-owned list of file types: pairs of NUL-terminated texts (display text, then patterns
   * separated by ";"), ended by an empty text, so the list ends with two NULs in a row. */
  const char *filter;
  /* Initial file-type index handed to the dialog unchanged: 1 is the first pair, 0 also starts
   * on the first pair. The host never writes it back. */
  uint32_t filterIndex;
} SaveFileSpec;

/* What a module learns about the host. Built by the host at the start of a discovery and passed
 * to every init call of that discovery; it lives only until discovery ends, so a module copies
 * what it wants to keep. */
typedef struct HostInfo {
  /* Always 1. */
  uint32_t hostValue;
  /* The host's main window handle (an HWND on Windows). A module only hands it back to the
   * window layer as the owner of its own message boxes and dialogs. */
  void *ownerWindow;
} HostInfo;

/* One conversion job. Built afresh by the host for every convert call and valid only during it. */
typedef struct ConvertRequest {
  uint32_t width;        /* pixels */
  uint32_t height;       /* rows */
  uint32_t bitsPerPixel; /* 1, 2, 4, 8 or 24 */
  uint32_t colorCount;   /* colour-map entries: 2..256 at 8 bits or fewer, 0 at 24 bits */
  /* Bytes from one row's start to the next: ceil(width * bitsPerPixel / 8) rounded up to a
   * multiple of 4. Bytes past a row's pixels are padding. */
  uint32_t rowStride;
  /* Key (transparency) colour as typed or picked, never range-checked; -1 means none.
   * 24 bits: red, green and blue, each filled (or -1) on its own.
   * 8 bits or fewer: the colour-map index, the same in all three fields (or -1 in all three). */
  int32_t keyRed;
  int32_t keyGreen;
  int32_t keyBlue;
  /* Host-owned, no copy: the pixel block of the host's current image, valid during the call.
   * Rows bottom-up (the top row starts at pixels + (height - 1) * rowStride). 24 bits: blue,
   * green, red per pixel; 8 bits: one index a byte; 1, 2, 4 bits: packed from the most
   * significant bit down (the leftmost pixel of a byte lies in its highest bits). */
  const uint8_t *pixels;
  /* Host-owned, no copy: colorCount blue-green-red triples (entry i at colorMap + 3 * i) at 8
   * bits or fewer; null at 24 bits. Valid during the call. */
  const uint8_t *colorMap;
} ConvertRequest;

/* Per-entry init callback, called once per entry in chain order during discovery. The HostInfo
 * is host-owned and valid only during the call. Non-zero keeps the entry, 0 drops it. */
typedef int32_t(VX_PLUGIN_CALL *PluginInitFn)(const HostInfo *host);

/* Per-entry convert callback. Both arguments are host-owned and valid only during the call; the
 * output path is a NUL-terminated text in a 1040-byte host buffer. On Windows it is in the
 * process's ANSI code page, which is UTF-8 in velbrix and velbrix-cli on Windows 10 (1903) and
 * later (their manifests ask for it), so names in any language reach the module intact: open it
 * with the ANSI calls (fopen, CreateFileA), not by converting it yourself; elsewhere it is the
 * file system's own bytes, normally UTF-8. The result is a module-owned
 * NUL-terminated text that stays valid and unchanged while the module is loaded (the host keeps
 * the pointer and paints it again later), or null for nothing to show. Every outcome, good or
 * bad, is reported through this text.
 * Failures: a text whose first word is "error", in any case, after any leading blanks (spaces,
 * tabs, line ends), reports a failure, e.g. " error: tile 12 (x 96, y 0) has 17 colours ". The
 * word ends at anything but a letter, digit or '_' (so "errors" and "error_free" do not count).
 * The window shows every text alike; velbrix-cli counts such a file as failed and exits with
 * status 1. Every other text, and null, reports success (the sample module's three fixed failure
 * texts are known to velbrix-cli by name). */
typedef const char *(VX_PLUGIN_CALL *PluginConvertFn)(const ConvertRequest *request,
                                                      const char *outputPath);

/* One converter entry. Lives in the module's memory (static data in the sample module); it and
 * everything it points to stay valid and unchanged while the module is loaded. The host copies
 * the whole record into its registry; the copies' pointers still lead into the module. */
typedef struct PluginInfo {
  /* In the module: the next entry of this module's chain, or null at its end. In the host's
   * copies the host rewrites it (module handle on a module's last kept entry, all bits set
   * before it, null in the terminator); modules never see the copies. */
  const struct PluginInfo *next;
  /* Modules set 0; the host copies it and never reads it. */
  uint32_t reserved;
  /* Module-owned NUL-terminated text: the converter's item in the plug-in list. */
  const char *description;
  /* Module-owned save-dialog description, or null: then no dialog is shown and the converter
   * receives the input file's own path as its output path. */
  const SaveFileSpec *saveSpec;
  PluginInitFn init;       /* must not be null */
  PluginConvertFn convert; /* must not be null */
} PluginInfo;

/* The module's one export, at export ordinal 1: the first entry of its chain (or null for none).
 * Called once per module, right after loading, with no state change expected. */
typedef const PluginInfo *(VX_PLUGIN_CALL *PluginQueryModuleFn)(void);


/* ---- Interface 2: options, the picture's own transparency, preview ------------------------------
 * An extension that hosts and modules which know only the records above never see. A module that
 * has it still offers its complete ordinal-1 chain whose converters work, with their options at
 * their defaults, in a host that knows nothing of it.
 *
 * The host finds the extension through a second export: ordinal 2 on Windows (pinned in the
 * module-definition file as "QueryExtension @2"), the name "QueryExtension" elsewhere. On Windows
 * the host calls ordinal 2 only when the module also exports it under that name, so a module whose
 * ordinal 2 happens to be some other function is never misread. After the chain is walked the host
 * calls it once for each entry of the module's own chain (the module's record, not the host's copy)
 * with the interface version the host speaks; null means the entry has no extension. Every record
 * starts with its own size: a reader uses only the fields that lie inside both its own and the
 * writer's size, and newer versions only ever append fields. */

/* The interface version this header describes, passed by the host to QueryExtension. */
#define VX_PLUGIN_INTERFACE_VERSION 2
/* The name under which hosts look the extension query up (and check ordinal 2 on Windows). */
#define VX_PLUGIN_EXTENSION_NAME "QueryExtension"

/* Option kinds. */
#define VX_OPTION_CHOICE 1  /* one of a list of named values */
#define VX_OPTION_INTEGER 2 /* a whole number between minimum and maximum, both included */
#define VX_OPTION_FILE 3    /* a file path, or the empty text for none */

/* The longest option name, choice value or integer text (decimal, optional '-'): 31 bytes. Names
 * and choice values are words of ASCII letters, digits, '-', '_' and '.' ("frame", "16x32"). */
#define VX_OPTION_WORD_MAX 31
/* The most options one entry may declare, and the longest file path (bytes, UTF-8 on Windows as
 * for output paths), both without the terminator. */
#define VX_OPTION_COUNT_MAX 64
#define VX_OPTION_PATH_MAX 1023

/* One declared option. Module-owned, unchanged while the module is loaded. */
typedef struct PluginOption {
  uint32_t size; /* sizeof(PluginOption) as the module was built: 32 / 48 bytes today */
  uint32_t kind; /* VX_OPTION_CHOICE, VX_OPTION_INTEGER or VX_OPTION_FILE */
  const char *name; /* the option's word, unique within its entry */
  const char *help; /* one line of help, without a line end (at most 255 bytes) */
  /* The default as it would be written in the options text: one of the choices, a decimal
   * number inside minimum..maximum, or a path (usually empty). */
  const char *defaultValue;
  /* Choices only (null otherwise): the allowed words, each NUL-terminated, ended by an empty text,
   * so the list ends with two NULs in a row; at least one word, no word twice, at most 64 words. */
  const char *choices;
  int32_t minimum; /* integers only (0 otherwise) */
  int32_t maximum; /* integers only, minimum <= maximum (0 otherwise) */
} PluginOption;

/* The extended request: the ordinal-1 request and what the picture itself says about its
 * transparency. Host-owned, built afresh for every call, valid only during it. */
typedef struct ConvertRequest2 {
  uint32_t size; /* sizeof(ConvertRequest2) as the host was built: 16 / 24 bytes today */
  /* The file's own transparent colour-map index (a GIF's transparent index, a PNG palette entry
   * that tRNS makes fully transparent and that no other entry shares), or -1 when none. Only at 8
   * bits or fewer; -1 at 24 bits. Independent of the key fields of the base request. */
  int32_t transparentIndex;
  /* The request exactly as an ordinal-1 converter receives it: geometry, key, pixels, map. */
  const ConvertRequest *base;
  /* Host-owned, no copy: one byte a pixel (0 fully transparent .. 255 opaque), width bytes a row,
   * no padding, rows in the same order as the pixels (bottom-up); or null when the picture has no
   * transparency of its own. The pixels themselves are as an ordinal-1 converter sees them (a
   * PNG's partly transparent colours composited over black, a GIF's transparent pixels showing
   * their colour-map entry); the plane says what was transparent. */
  const uint8_t *alpha;
} ConvertRequest2;

/* Convert with options: the contract of PluginConvertFn (output path, result text and its
 * lifetime, the "error" convention, no half-written files) plus the options.
 * options is a host-owned NUL-terminated text, valid during the call: one "name=value" line per
 * declared option, in declaration order, each ended by a line feed ('\n'); every declared option
 * is present and already checked by the host (a choice is one of its words, an integer is plain
 * decimal inside its range, a path holds no line end and may be empty). The value runs from the
 * first '=' to the line end. */
typedef const char *(VX_PLUGIN_CALL *PluginConvert2Fn)(const ConvertRequest2 *request,
                                                       const char *options,
                                                       const char *outputPath);

/* Preview: renders what the target machine would show for the same request and options into the
 * host-owned block argb (width * height 32-bit pixels 0xAARRGGBB in the machine's byte order, so
 * blue, green, red, alpha in memory on little-endian machines; width pixels a row, no padding,
 * rows bottom-up like the request's pixels), valid during the call. Alpha is 0 where the machine
 * shows the picture as transparent and 255 elsewhere. Returns the text a conversion with the same
 * request and options would return (a refusal included, in which case the block's contents are
 * unspecified); the text must stay valid until the next call into the module. A preview writes no
 * file, keeps no state that changes a later result, and gives the same pixels and text for the
 * same request and options every time. */
typedef const char *(VX_PLUGIN_CALL *PluginPreviewFn)(const ConvertRequest2 *request,
                                                      const char *options, uint32_t *argb);

/* One entry's extension record. Module-owned, unchanged while the module is loaded. */
typedef struct PluginExtension {
  uint32_t size;        /* sizeof(PluginExtension) as the module was built: 20 / 32 bytes today */
  uint32_t optionCount; /* 0..VX_OPTION_COUNT_MAX */
  /* optionCount pointers to the entry's options, in the order they are shown and written; may be
   * null when optionCount is 0. */
  const PluginOption *const *options;
  /* Must not be null: the host calls it in place of the entry's ordinal-1 convert. */
  PluginConvert2Fn convert;
  /* Null when the entry has no preview. */
  PluginPreviewFn preview;
} PluginExtension;

/* The module's optional second export, at export ordinal 2 on Windows (by name elsewhere):
 * the extension of one entry of its own chain for a host speaking hostVersion, or null. Called
 * after QueryModule, once per entry, with no state change expected; a module may return null for
 * a host version too old for it. */
typedef const PluginExtension *(VX_PLUGIN_CALL *PluginQueryExtensionFn)(uint32_t hostVersion,
                                                                       const PluginInfo *entry);

#ifdef __cplusplus
}
#endif

/* The binary layout. On 32-bit targets every pointer, handle and integer is 4 bytes and no record
 * has padding; those offsets bind 32-bit modules. On 64-bit targets pointers widen and the
 * natural alignment moves the later fields. */
#ifdef __cplusplus
#define VX_PLUGIN_STATIC_ASSERT(cond, text) static_assert(cond, text)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L || defined(__GNUC__)
#define VX_PLUGIN_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#else
#define VX_PLUGIN_STATIC_ASSERT(cond, text)
#endif

#define VX_PLUGIN_LAYOUT(type, field, off32, off64)                                                \
  VX_PLUGIN_STATIC_ASSERT(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)),      \
                          #type "." #field " offset")
#define VX_PLUGIN_SIZE(type, size32, size64)                                                       \
  VX_PLUGIN_STATIC_ASSERT(sizeof(type) == (sizeof(void *) == 4 ? (size32) : (size64)),             \
                          #type " size")

VX_PLUGIN_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "4- or 8-byte pointers");
VX_PLUGIN_LAYOUT(PluginInfo, next, 0, 0);
VX_PLUGIN_LAYOUT(PluginInfo, reserved, 4, 8);
VX_PLUGIN_LAYOUT(PluginInfo, description, 8, 16);
VX_PLUGIN_LAYOUT(PluginInfo, saveSpec, 12, 24);
VX_PLUGIN_LAYOUT(PluginInfo, init, 16, 32);
VX_PLUGIN_LAYOUT(PluginInfo, convert, 20, 40);
VX_PLUGIN_SIZE(PluginInfo, 24, 48);
VX_PLUGIN_LAYOUT(SaveFileSpec, defaultExtension, 0, 0);
VX_PLUGIN_LAYOUT(SaveFileSpec, filter, 4, 8);
VX_PLUGIN_LAYOUT(SaveFileSpec, filterIndex, 8, 16);
VX_PLUGIN_SIZE(SaveFileSpec, 12, 24);
VX_PLUGIN_LAYOUT(HostInfo, hostValue, 0, 0);
VX_PLUGIN_LAYOUT(HostInfo, ownerWindow, 4, 8);
VX_PLUGIN_SIZE(HostInfo, 8, 16);
VX_PLUGIN_LAYOUT(ConvertRequest, width, 0, 0);
VX_PLUGIN_LAYOUT(ConvertRequest, height, 4, 4);
VX_PLUGIN_LAYOUT(ConvertRequest, bitsPerPixel, 8, 8);
VX_PLUGIN_LAYOUT(ConvertRequest, colorCount, 12, 12);
VX_PLUGIN_LAYOUT(ConvertRequest, rowStride, 16, 16);
VX_PLUGIN_LAYOUT(ConvertRequest, keyRed, 20, 20);
VX_PLUGIN_LAYOUT(ConvertRequest, keyGreen, 24, 24);
VX_PLUGIN_LAYOUT(ConvertRequest, keyBlue, 28, 28);
VX_PLUGIN_LAYOUT(ConvertRequest, pixels, 32, 32);
VX_PLUGIN_LAYOUT(ConvertRequest, colorMap, 36, 40);
VX_PLUGIN_SIZE(ConvertRequest, 40, 48);

VX_PLUGIN_LAYOUT(PluginOption, size, 0, 0);
VX_PLUGIN_LAYOUT(PluginOption, kind, 4, 4);
VX_PLUGIN_LAYOUT(PluginOption, name, 8, 8);
VX_PLUGIN_LAYOUT(PluginOption, help, 12, 16);
VX_PLUGIN_LAYOUT(PluginOption, defaultValue, 16, 24);
VX_PLUGIN_LAYOUT(PluginOption, choices, 20, 32);
VX_PLUGIN_LAYOUT(PluginOption, minimum, 24, 40);
VX_PLUGIN_LAYOUT(PluginOption, maximum, 28, 44);
VX_PLUGIN_SIZE(PluginOption, 32, 48);
VX_PLUGIN_LAYOUT(ConvertRequest2, size, 0, 0);
VX_PLUGIN_LAYOUT(ConvertRequest2, transparentIndex, 4, 4);
VX_PLUGIN_LAYOUT(ConvertRequest2, base, 8, 8);
VX_PLUGIN_LAYOUT(ConvertRequest2, alpha, 12, 16);
VX_PLUGIN_SIZE(ConvertRequest2, 16, 24);
VX_PLUGIN_LAYOUT(PluginExtension, size, 0, 0);
VX_PLUGIN_LAYOUT(PluginExtension, optionCount, 4, 4);
VX_PLUGIN_LAYOUT(PluginExtension, options, 8, 8);
VX_PLUGIN_LAYOUT(PluginExtension, convert, 12, 16);
VX_PLUGIN_LAYOUT(PluginExtension, preview, 16, 24);
VX_PLUGIN_SIZE(PluginExtension, 20, 32);

#undef VX_PLUGIN_LAYOUT
#undef VX_PLUGIN_SIZE

#endif /* VELBRIX_PLUGIN_H */
