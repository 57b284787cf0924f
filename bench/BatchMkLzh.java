// Runs MkLzh once per line of a file (tab-separated arguments), all in one
// JVM: the benchmark packs some thousand archives, and a JVM start each
// would take longer than the whole benchmark.
import java.nio.file.*;

public class BatchMkLzh {
    public static void main(String[] args) throws Exception {
        for (String line : Files.readAllLines(Paths.get(args[0]))) {
            if (line.isEmpty()) continue;
            MkLzh.main(line.split("\t"));
        }
    }
}
