// C# sample
using System;
using System.Collections.Generic;

namespace Demo
{
    /// <summary>A record.</summary>
    public record Person(string Name, int Age);

    [Serializable]
    public sealed class Store<T> : IDisposable where T : class
    {
        private readonly List<T> _items = new();
        public int Count => _items.Count;
        public event EventHandler? Changed;

        public async Task<T?> FindAsync(Func<T, bool> predicate)
        {
            foreach (var item in _items)
            {
                if (predicate(item)) return item;
            }
            await Task.Delay(10);
            return null;
        }

        public void Dispose() { _items.Clear(); }
    }

    static class Program
    {
        static void Main(string[] args)
        {
            var s = $"Hello {args.Length,3:D} \"quoted\" @{1}";
            var verbatim = @"C:\path\file";
            char c = 'x';
            double d = 1.5e3;
            Console.WriteLine(s + verbatim + c + d);
        }
    }
}
