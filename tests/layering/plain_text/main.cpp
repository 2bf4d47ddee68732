// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
int main() {
  QSplashScreen splash;
  return 0;
}
