# Quillmote transmit list
123 2 DEAD 100 0 on
1ABCDEF0x 4 R 0 0 off
7FF 8 0102030405060708 10 5 on
000 0 - 0 0 on
