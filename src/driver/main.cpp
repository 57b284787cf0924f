// Entry point of kavro: the run sequence.
int main() { return 0; }
