// Runs `task` on every value with at most `limit` tasks running at once; the results keep the
// values' order. The first failure rejects the call, and no value after it is started.
export function mapLimited<T, R>(values: readonly T[], limit: number, task: (value: T) => Promise<R>): Promise<R[]> {
  return new Promise((resolve, reject) => {
    const results: R[] = new Array(values.length);
    let started = 0;
    let finished = 0;
    let failed = false;
    const startNext = () => {
      if (failed || started === values.length) return;
      const index = started++;
      Promise.resolve()
        .then(() => task(values[index]))
        .then(
          (result) => {
            results[index] = result;
            if (++finished === values.length) resolve(results);
            else startNext();
          },
          (error) => {
            if (failed) return;
            failed = true;
            reject(error);
          },
        );
    };
    if (values.length === 0) resolve(results);
    for (let i = 0; i < Math.min(limit, values.length); i++) startNext();
  });
}
