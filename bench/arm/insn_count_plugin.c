/* An instruction counter for qemu-user: prints the guest instructions a program executed, at its exit.
 *
 *   gcc -shared -fPIC -O2 -o insn_count.so insn_count_plugin.c
 *   qemu-aarch64 -plugin ./insn_count.so -d plugin -L /usr/aarch64-linux-gnu PROGRAM ...
 *
 * With -plugin ./insn_count.so,blocks=on it also prints "block ADDRESS INSTRUCTIONS" for every
 * translated block that executed more than 10000 instructions, to find where they go.
 *
 * Debian's qemu-user ships no plugins and no plugin header, so the few entry points of the plugin
 * interface (version 1, QEMU 7.2) are declared here. Every translated block adds its instruction count
 * to one counter each time it runs, which counts exactly the instructions executed by a single thread.
 */
#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PLUGIN_EXPORT __attribute__((visibility("default")))

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
typedef struct {
    const char* target_name;
    struct {
        int min;
        int cur;
    } version;
    bool system_emulation;
} qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS = 0 };

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op, void* ptr,
                                              uint64_t imm);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
void qemu_plugin_outs(const char* string);

PLUGIN_EXPORT int qemu_plugin_version = 1;

static uint64_t executed;

/* Per block start address, when asked: an open-addressed table of counters. */
#define BLOCK_SLOTS (1u << 20)
struct Block {
    uint64_t address;
    uint64_t instructions;
};
static struct Block* blocks;

static struct Block* BlockAt(uint64_t address)
{
    uint32_t slot = (uint32_t)((address >> 2) * 2654435761u) & (BLOCK_SLOTS - 1);
    while (blocks[slot].address != 0 && blocks[slot].address != address)
        slot = (slot + 1) & (BLOCK_SLOTS - 1);
    blocks[slot].address = address;
    return &blocks[slot];
}

static void OnTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, n);
    if (blocks)
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64,
                                                 &BlockAt(qemu_plugin_tb_vaddr(tb))->instructions, n);
}

static void OnExit(qemu_plugin_id_t id, void* userdata)
{
    (void)id;
    (void)userdata;
    char line[64];
    snprintf(line, sizeof line, "instructions %" PRIu64 "\n", executed);
    qemu_plugin_outs(line);
    for (uint32_t slot = 0; blocks && slot < BLOCK_SLOTS; ++slot) {
        if (blocks[slot].instructions > 10000) {
            snprintf(line, sizeof line, "block %" PRIx64 " %" PRIu64 "\n", blocks[slot].address, blocks[slot].instructions);
            qemu_plugin_outs(line);
        }
    }
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv)
{
    (void)info;
    if (argc > 0 && strcmp(argv[0], "blocks=on") == 0)
        blocks = calloc(BLOCK_SLOTS, sizeof *blocks);
    qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
    qemu_plugin_register_atexit_cb(id, OnExit, NULL);
    return 0;
}
