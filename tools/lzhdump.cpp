// lzhdump: shows what an LHA archive holds, member by member.
int main() { return 0; }
