// Reads a signing file the way Gradle builds do (java.util.Properties from a byte stream) and
// prints how many keys it holds, then each signing key with its value as UTF-8 hex.
import java.io.FileInputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.Properties;

public class LerPropriedades {
    public static void main(String[] args) throws Exception {
        Properties p = new Properties();
        try (InputStream in = new FileInputStream(args[0])) {
            p.load(in);
        }
        StringBuilder s = new StringBuilder();
        s.append(p.size()).append('\n');
        for (String k : new String[] {"storePassword", "keyPassword", "keyAlias", "storeFile"}) {
            String v = p.getProperty(k);
            s.append(k).append('=');
            if (v != null)
                for (byte b : v.getBytes(StandardCharsets.UTF_8))
                    s.append(String.format("%02x", b));
            s.append('\n');
        }
        System.out.print(s);
    }
}
