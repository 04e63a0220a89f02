; Prints a greeting and exits (x86-64 Linux, NASM)
        global  _start

        section .data
msg:    db      "Hello, world", 10
len:    equ     $ - msg
table:  dw      0x1F, 0b1010, 17o, 255

        section .bss
buffer: resb    64

        section .text
_start:
        mov     rax, 1              ; sys_write
        mov     rdi, 1              ; stdout
        lea     rsi, [rel msg]
        mov     rdx, len
        syscall

        xor     rcx, rcx
.loop:  cmp     rcx, 4
        jge     .done
        movzx   eax, word [table + rcx*2]
        add     [buffer], al
        inc     rcx
        jmp     .loop

.done:
        mov     rax, 60             ; sys_exit
        xor     edi, edi
        syscall

%macro  pushall 0
        push    rax
        push    rbx
%endmacro
